# SPDX-License-Identifier: MIT
# Where a cross build's musl comes from (CROSS_LIBC=musl), included by the project, and by the
# tests through cmake/scripts/musl-origin.cmake. It decides with musl_decide(), which asks
# cmake/tools/musl-decide, as the first command does.
#   -DCROSS_MUSL=auto      Debian's musl-dev for the target where it is installed, else the source
#   -DCROSS_MUSL=package   Debian's musl-dev for the target, which must be installed
#   -DCROSS_MUSL=source    musl built from the distribution's own musl source package
#   -DCROSS_MUSL_SOURCE_DIR=<folder>  an unpacked musl source package to build from, with no download
#   -DCROSS_MUSL_UPDATE=ON  a source fetched before is checked against the archive at each
#                           configure, and a newer one fetched; by default it is used as it is,
#                           with no network
#
# The toolchain file's flags always name the tree's own musl/include and musl/lib
# (CROSS_MUSL_ROOT), so that a tree follows a changed choice without its cached flags going
# stale. musl_prepare(), which the project runs after its prerequisites are found and before the
# compiler is tried (the compiler check links libc.a), decides where musl comes from, builds it
# from source if need be, and points the tree's folders at it.
#
# A musl built from source is kept in the user's own cache ($XDG_CACHE_HOME, or ~/.cache, then
# helloworld/musl), once for each source version, triple, compiler and flags, and shared by
# every tree of that user.

option(CROSS_MUSL_UPDATE "Ask the distribution's archive for a newer musl source at each configure" OFF)

# Debian names musl's multiarch tuple after the GNU triple, -gnu made -musl.
string(REPLACE "-gnu" "-musl" CROSS_MUSL_TUPLE "${CROSS_TRIPLE}")

# Debian's musl-dev for the target, where it is installed.
set(CROSS_MUSL_PACKAGE_INCLUDE_DIR "/usr/include/${CROSS_MUSL_TUPLE}")
set(CROSS_MUSL_PACKAGE_LIBRARY_DIR "/usr/lib/${CROSS_MUSL_TUPLE}")

# musl_package_installed(<variable>): whether Debian's musl-dev for the target is installed.
function(musl_package_installed variable)
  set(installed TRUE)
  foreach(file IN ITEMS "${CROSS_MUSL_PACKAGE_INCLUDE_DIR}/stdio.h" "${CROSS_MUSL_PACKAGE_LIBRARY_DIR}/crt1.o"
                        "${CROSS_MUSL_PACKAGE_LIBRARY_DIR}/libc.a")
    if(NOT EXISTS "${file}")
      set(installed FALSE)
    endif()
  endforeach()
  set(${variable} ${installed} PARENT_SCOPE)
endfunction()

# musl_decide(<origin> <why> <mode> <source folder> <offer> <package>): the one decision of where
# musl comes from, "package" (Debian's <package>, musl-dev:<arch>) or "source" (made from Debian's
# source), or "refused", and why, in words for the user, as cmake/tools/musl-decide makes it
# (its comment says what <mode> and <offer> may be). It is a shell script so that the first
# command can decide before CMake is installed. A folder that CMake holds false names none.
function(musl_decide origin why mode folder offer package)
  if(NOT folder)
    set(folder "")
  endif()
  execute_process(COMMAND bash "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/musl-decide" "${mode}" "${folder}"
                          "${offer}" "${package}"
    OUTPUT_VARIABLE decision RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT decision MATCHES "^(package|source|refused): (.*)$")
    message(FATAL_ERROR "cmake/tools/musl-decide failed (${failed}): ${decision}")
  endif()
  set(${origin} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${why} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# musl_package(<variable>): Debian's musl-dev for the Debian architecture asked for, or else the
# target's own from the table, as apt names it (musl-dev:<arch>); empty where there is none.
function(musl_package variable)
  set(package "")
  foreach(arch IN ITEMS "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "${CROSS_DEB}")
    if(arch AND NOT package)
      set(package "musl-dev:${arch}")
    endif()
  endforeach()
  set(${variable} "${package}" PARENT_SCOPE)
endfunction()

# musl_origin(<origin> <why> [<offer>]): musl_decide() for this tree: its CROSS_MUSL and
# CROSS_MUSL_SOURCE_DIR, its target's package (installed where its files are), and <offer>, what
# apt was asked of it (the configure's advice asks, where the package is wanted and missing). A
# refusal stops the configure.
function(musl_origin origin why)
  musl_package(package)
  if(NOT package)
    set(package "musl-dev (of the Debian architecture of ${CROSS_TRIPLE})")
  endif()
  musl_package_installed(installed)
  set(offer "${ARGV2}")
  if(installed)
    set(offer installed)
  endif()
  musl_decide(result text "${CROSS_MUSL}" "${CROSS_MUSL_SOURCE_DIR}" "${offer}" "${package}")
  if(result STREQUAL "refused")
    musl_refuse("${text}")
  endif()
  set(${origin} "${result}" PARENT_SCOPE)
  set(${why} "${text}" PARENT_SCOPE)
endfunction()

# musl_refuse(<message>): stops the configure, with CROSS_MUSL and CROSS_MUSL_SOURCE_DIR put back
# as the tree's last configure that succeeded left them, so that the tree keeps building with its
# old choice, and the message says what that was.
function(musl_refuse text)
  set(kept "")
  foreach(name IN ITEMS CROSS_MUSL CROSS_MUSL_SOURCE_DIR)
    if(DEFINED CACHE{HELLOWORLD_LAST_${name}})
      set(old "$CACHE{HELLOWORLD_LAST_${name}}")
      if(old STREQUAL "")
        unset(${name} CACHE)
      else()
        set(${name} "${old}" CACHE STRING "" FORCE)
      endif()
      list(APPEND kept "${name}=\"${old}\"")
    endif()
  endforeach()
  if(kept)
    list(JOIN kept ", " kept)
    string(APPEND text " The tree keeps its last choice (${kept}), which its next build uses; to change it, "
      "configure again with the new values.")
  endif()
  message(FATAL_ERROR "${text}")
endfunction()

# What musl is built with, beyond its own defaults: nothing of the caller's CFLAGS. musl's
# defaults are -Os, with its string, malloc and internal functions at -O3.
set(CROSS_MUSL_CONFIGURE_OPTIONS --disable-shared --prefix=/ --syslibdir=/lib)
# Where the distribution builds its musl with flags of the target's own (the toolchain file reads
# them from targets.json, and compiles the program with them too), this one is built with them.
if(CROSS_MUSL_FLAGS)
  list(JOIN CROSS_MUSL_FLAGS " " flags)
  list(APPEND CROSS_MUSL_CONFIGURE_OPTIONS "CFLAGS=${flags}")
endif()

# musl_cache_top(<variable>): the folder that the user's caches go in: $XDG_CACHE_HOME where it is
# an absolute path (the XDG rules ignore a relative one), else $HOME/.cache.
function(musl_cache_top variable)
  set(xdg "$ENV{XDG_CACHE_HOME}")
  set(ignored "")
  if(NOT xdg STREQUAL "" AND NOT IS_ABSOLUTE "${xdg}")
    set(ignored "XDG_CACHE_HOME is \"${xdg}\", a relative path, which names no cache and is ignored")
  endif()
  if(IS_ABSOLUTE "${xdg}")
    set(top "${xdg}")
  elseif(IS_ABSOLUTE "$ENV{HOME}")
    set(top "$ENV{HOME}/.cache")
    if(ignored)
      message(STATUS "musl: ${ignored}: the cache is in $HOME/.cache")
    endif()
  else()
    if(NOT ignored)
      set(ignored "neither XDG_CACHE_HOME nor HOME is set")
    endif()
    message(FATAL_ERROR "Building musl needs a cache of the user's own, in $XDG_CACHE_HOME (an absolute path) or "
      "$HOME/.cache, but ${ignored}. Set HOME, or install the target's musl-dev.")
  endif()
  cmake_path(NORMAL_PATH top)
  string(REGEX REPLACE "(.)/$" "\\1" top "${top}")
  set(${variable} "${top}" PARENT_SCOPE)
endfunction()

# musl_cache(<variable>): the user's cache of musl builds, <top>/helloworld/musl. What is in it is
# linked into the programs of every tree of the user, so each folder from the top down must be the
# user's and writable by no one else; a folder that is missing is made, private to the user, and
# only inside one already found trusted.
function(musl_cache variable)
  musl_cache_top(top)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  foreach(folder IN ITEMS "${top}" "${top}/helloworld" "${top}/helloworld/musl")
    if(NOT EXISTS "${folder}")
      file(MAKE_DIRECTORY "${folder}")
      file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endif()
    # What a link leads to is what is trusted.
    execute_process(COMMAND stat -L -c "%u %a" "${folder}" OUTPUT_VARIABLE owner_mode
      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    string(REGEX MATCH "^([0-9]+) ([0-7]+)$" owner_mode "${owner_mode}")
    set(why "")
    if(failed OR NOT owner_mode OR NOT IS_DIRECTORY "${folder}")
      set(why "it is not a folder that this user can read")
    elseif(NOT CMAKE_MATCH_1 STREQUAL uid)
      set(why "it belongs to user ${CMAKE_MATCH_1}, not to this user (${uid})")
    elseif(CMAKE_MATCH_2 MATCHES "([2367].|.[2367])$")
      set(why "its group or others may write to it (mode ${CMAKE_MATCH_2})")
    endif()
    if(why)
      message(FATAL_ERROR "The musl cache ${top}/helloworld/musl cannot be trusted: ${folder} is in its path, and "
        "${why}. Only its user may change what the builds link: use an XDG_CACHE_HOME (or HOME) of your own, "
        "or make that folder yours and writable only by you (chmod go-w).")
    endif()
  endforeach()
  set(${variable} "${top}/helloworld/musl" PARENT_SCOPE)
endfunction()

# How long an entry of the cache is kept after the last configure that used it. Every configure of
# a tree that links an entry marks it used, and a tree whose entry went is configured again by its
# next build, which makes the entry again: so an entry goes only when no tree has been configured
# with it for a quarter of a year, by when Debian has had a point release or two, and a toolchain
# or a musl source that no tree asked for since is most likely replaced.
set(CROSS_MUSL_KEEP_DAYS 90)

# musl_prune(<cache>): removes the built entries that no configure has used for
# CROSS_MUSL_KEEP_DAYS, finished or not; run with the cache's lock held, before a new build.
function(musl_prune cache)
  # The time now, not the build date that SOURCE_DATE_EPOCH gives string(TIMESTAMP), against which
  # the marks (which bear the real time) would never age, or all at once.
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  unset(ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP now "%s" UTC)
  if(NOT epoch STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
  math(EXPR oldest "${now} - ${CROSS_MUSL_KEEP_DAYS} * 86400")
  file(GLOB entries LIST_DIRECTORIES true "${cache}/*-*")
  foreach(entry IN LISTS entries)
    # Only what musl_prepare names: <version>-<triple>-<key>, and its .build while it is made.
    if(NOT entry MATCHES "-[0-9a-f]+(\\.build)?$" OR NOT IS_DIRECTORY "${entry}" OR IS_SYMLINK "${entry}")
      continue()
    endif()
    set(mark "${entry}/used")
    if(NOT EXISTS "${mark}")
      # Made by an earlier version of this file, or a build that stopped: aged by the folder.
      set(mark "${entry}")
    endif()
    file(TIMESTAMP "${mark}" used "%s" UTC)
    if(used LESS oldest)
      message(STATUS "musl: removing ${entry}, which no tree has used for ${CROSS_MUSL_KEEP_DAYS} days")
      file(REMOVE_RECURSE "${entry}")
    endif()
  endforeach()
endfunction()

# musl_source_hash(<variable> <folder>): the SHA-256 of what a build of musl could read in a source
# folder: every file's relative path and content (a link's target), so that any edit of the source,
# not only of its version, names another build.
function(musl_source_hash variable folder)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${folder}" "${folder}/*")
  list(SORT files)
  set(all "")
  foreach(name IN LISTS files)
    if(IS_SYMLINK "${folder}/${name}")
      file(READ_SYMLINK "${folder}/${name}" target)
      string(APPEND all "link ${name} ${target}\n")
    else()
      file(SHA256 "${folder}/${name}" sum)
      string(APPEND all "${sum} ${name}\n")
    endif()
  endforeach()
  string(SHA256 sum "${all}")
  set(${variable} "${sum}" PARENT_SCOPE)
endfunction()

# musl_run(<what failed> <log> <command>...): runs the command in the folder of <log>, its
# output into <log>; on failure, stops the configure with <what failed>, the command and the
# end of its output.
function(musl_run what log)
  get_filename_component(folder "${log}" DIRECTORY)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${folder}" OUTPUT_FILE "${log}" ERROR_FILE "${log}.err"
    RESULT_VARIABLE failed)
  if(failed)
    file(READ "${log}" out)
    file(READ "${log}.err" err)
    string(LENGTH "${out}${err}" length)
    set(tail "${out}${err}")
    if(length GREATER 3000)
      math(EXPR start "${length} - 3000")
      string(SUBSTRING "${tail}" ${start} -1 tail)
    endif()
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${what} (${failed}): ${command}\n${tail}\nThe whole output is in ${log} and ${log}.err.")
  endif()
endfunction()

# musl_source_version(<variable> <folder>): the Debian version of an unpacked source package.
function(musl_source_version variable folder)
  set(changelog "${folder}/debian/changelog")
  if(EXISTS "${changelog}" AND EXISTS "${folder}/configure")
    file(STRINGS "${changelog}" first LIMIT_COUNT 1)
  endif()
  if(NOT first MATCHES "^musl \\(([^)]+)\\) ")
    message(FATAL_ERROR "${folder} is not an unpacked musl source package: it needs configure and a "
      "debian/changelog that begins \"musl (<version>)\".")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/musl-fetch.cmake")

# musl_key(<variable> VERSION <source version> CONTENT <source hash> TRIPLE <triple>
#          COMPILER <C compiler command>... COMPILER_VERSION <its version line> OPTIONS <option>...)
#   Sets <variable> to the name of the cache's entry for one build of musl: one for each source
#   (its version, and the hash of its content), triple, compiler (with its version), musl's
#   configure options, and this file, which says how musl is built. The compiler is its program's
#   file, however the path to it is spelled: through a link, a folder of links on PATH or /bin
#   where /usr is merged, it is the same compiler and the same build.
function(musl_key variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;CONTENT;TRIPLE;COMPILER_VERSION" "COMPILER;OPTIONS")
  set(cc ${arg_COMPILER})
  list(GET cc 0 program)
  if(IS_ABSOLUTE "${program}")
    file(REAL_PATH "${program}" program)
    list(REMOVE_AT cc 0)
    list(INSERT cc 0 "${program}")
  endif()
  file(READ "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" recipe)
  string(SHA256 key "${arg_VERSION}\n${arg_CONTENT}\n${arg_TRIPLE}\n${cc}\n${arg_COMPILER_VERSION}\n${arg_OPTIONS}\n${recipe}")
  string(SUBSTRING "${key}" 0 16 key)
  set(${variable} "${arg_VERSION}-${arg_TRIPLE}-${key}" PARENT_SCOPE)
endfunction()

# musl_build(<prefix> SOURCE <folder> FROM <words> CACHE <cache> TRIPLE <triple> CXX <C++ compiler>
#            MAKE <program> [OPTIONS <option>...])
#   musl built from an unpacked source package (FROM says where it came from, for the configure's
#   words) for the triple, with the C compiler of the C++ compiler and musl's configure OPTIONS,
#   into the cache's entry for that build (musl_key), unless it is there; run with the cache's lock
#   held. Sets <prefix>_ENTRY, the entry's folder, and <prefix>_RECORD, what the package's
#   Built-Using names ("musl (= <version>)").
function(musl_build prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;FROM;CACHE;TRIPLE;CXX;MAKE" "OPTIONS")
  set(source "${arg_SOURCE}")
  musl_source_version(version "${source}")
  musl_source_hash(content "${source}")
  c_compiler_of(cc "${arg_CXX}" "${arg_TRIPLE}")
  execute_process(COMMAND ${cc} --version OUTPUT_VARIABLE cc_version RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX MATCH "^[^\n]*" cc_version "${cc_version}")
  if(failed OR NOT cc_version)
    message(FATAL_ERROR "The C compiler for building musl, ${cc}, does not run.")
  endif()
  musl_key(key VERSION "${version}" CONTENT "${content}" TRIPLE "${arg_TRIPLE}" COMPILER ${cc}
    COMPILER_VERSION "${cc_version}" OPTIONS ${arg_OPTIONS})
  set(entry "${arg_CACHE}/${key}")
  # Its first line is what Built-Using names (cmake/scripts/copyright.cmake).
  set(record "musl (= ${version})")

  list(JOIN cc " " cc_line)
  if(NOT EXISTS "${entry}/record")
    musl_prune("${arg_CACHE}")
    message(STATUS "musl: building musl ${version} for ${arg_TRIPLE} with ${cc_line} (${cc_version}) into ${entry}")
    set(work "${entry}.build")
    file(REMOVE_RECURSE "${entry}" "${work}")
    file(MAKE_DIRECTORY "${work}/tmp" "${work}/build")
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
    # Nothing of the caller's flags, and nothing in /tmp.
    set(env "${CMAKE_COMMAND}" -E env --unset=CFLAGS --unset=CPPFLAGS --unset=LDFLAGS --unset=MAKEFLAGS
      "TMPDIR=${work}/tmp" LC_ALL=C)
    # Built in a folder of its own, so that the source stays as it came. musl's build takes
    # no path with a space, so it is given relative ones, the source's through a link.
    file(CREATE_LINK "${source}" "${work}/source" SYMBOLIC)
    musl_run("musl's configure failed" "${work}/build/configure.log"
      ${env} sh ../source/configure "--target=${arg_TRIPLE}" "CC=${cc_line}"
      "CROSS_COMPILE=${arg_TRIPLE}-" ${arg_OPTIONS})
    musl_run("musl's build failed" "${work}/build/make.log" ${env} "${arg_MAKE}" -j${jobs})
    musl_run("musl's install failed" "${work}/build/install.log" ${env} "${arg_MAKE}" install DESTDIR=stage)
    file(RENAME "${work}/build/stage" "${entry}")
    file(COPY_FILE "${source}/debian/copyright" "${entry}/copyright")
    file(REMOVE_RECURSE "${work}")
    # Last: an entry without its record is not finished.
    file(WRITE "${entry}/record" "${record}\nsource: ${source}\ncontent: ${content}\n")
  endif()
  # This tree uses the entry now, which keeps it from being pruned; and a tree whose entry was
  # pruned is configured again by its next build, which makes the entry again.
  file(TOUCH "${entry}/used")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${entry}/record")
  string(SUBSTRING "${content}" 0 16 short)
  message(STATUS "musl: ${version}, built from ${arg_FROM} (content ${short}), for ${arg_TRIPLE} with "
    "${cc_version}: ${entry}")
  set(${prefix}_ENTRY "${entry}" PARENT_SCOPE)
  set(${prefix}_RECORD "${record}" PARENT_SCOPE)
endfunction()

# musl_point(ROOT <folder> INCLUDE <folder> LIB <folder> RECORD <where musl comes from>)
#   Points the tree's ROOT/include and ROOT/lib at musl's headers and libraries, and writes the
#   tree's record of what it links, ROOT/record, on which the program's object, its link and its
#   copyright file depend: RECORD, the real folders of the headers and libraries, and the sum of
#   libc.a. The links alone would not do: Ninja sees the time of what they lead to, so a switch to
#   an older musl would neither recompile nor relink.
function(musl_point)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "ROOT;INCLUDE;LIB;RECORD" "")
  file(MAKE_DIRECTORY "${arg_ROOT}")
  foreach(folder IN ITEMS INCLUDE LIB)
    string(TOLOWER "${folder}" name)
    set(link "${arg_ROOT}/${name}")
    set(current "")
    if(IS_SYMLINK "${link}")
      file(READ_SYMLINK "${link}" current)
    endif()
    if(NOT current STREQUAL "${arg_${folder}}")
      file(REMOVE "${link}")
      file(CREATE_LINK "${arg_${folder}}" "${link}" SYMBOLIC)
    endif()
    file(REAL_PATH "${arg_${folder}}" real_${name})
  endforeach()
  # A libc.a replaced in place configures the tree again, so that the record follows it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${real_lib}/libc.a")
  file(SHA256 "${real_lib}/libc.a" libc_sum)
  set(text "${arg_RECORD}\ninclude: ${real_include}\nlib: ${real_lib}\nlibc.a: ${libc_sum}\n")
  # Rewritten only when it changes, so that a configure that changes nothing rebuilds nothing.
  set(file "${arg_ROOT}/record")
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()

# musl_prepare(ORIGIN <package or source> MODE <CROSS_MUSL> [SOURCE_DIR <folder>] [UPDATE <bool>]
#              TRIPLE <triple> ROOT <folder> CXX <C++ compiler> MAKE <program>)
#   Points the tree's musl folders (ROOT, CROSS_MUSL_ROOT) at the musl of ORIGIN, as musl_origin()
#   decided it for the mode and the source folder given: Debian's musl-dev, or a musl built from
#   the source in SOURCE_DIR, or else fetched (musl_fetch, asking the archive again where UPDATE
#   is true), with the make that the prerequisites found (musl_build, musl_point). Then it
#   records MODE and SOURCE_DIR as the choice that a refused configure puts back (musl_refuse).
function(musl_prepare)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "ORIGIN;MODE;SOURCE_DIR;UPDATE;TRIPLE;ROOT;CXX;MAKE" "")
  if(arg_UPDATE AND (arg_ORIGIN STREQUAL "package" OR arg_SOURCE_DIR))
    message(STATUS "musl: CROSS_MUSL_UPDATE=ON updates only a fetched source, and this tree fetches none")
  endif()
  if(arg_ORIGIN STREQUAL "package")
    set(include "${CROSS_MUSL_PACKAGE_INCLUDE_DIR}")
    set(lib "${CROSS_MUSL_PACKAGE_LIBRARY_DIR}")
    set(record "Debian's musl-dev")
    message(STATUS "musl: Debian's musl-dev for ${arg_TRIPLE}, in ${lib}")
  else()
    musl_cache(cache)
    # Several configures may want the same musl at once.
    file(LOCK "${cache}/lock" GUARD FUNCTION TIMEOUT 3600)
    if(arg_SOURCE_DIR)
      get_filename_component(source "${arg_SOURCE_DIR}" ABSOLUTE)
      set(from "${source}, as given in CROSS_MUSL_SOURCE_DIR")
    else()
      set(or_package "")
      if(NOT arg_MODE STREQUAL "source")
        set(or_package OR_PACKAGE)
      endif()
      musl_fetch(source CACHE "${cache}" UPDATE "${arg_UPDATE}" ${or_package})
      set(from "Debian's source package, fetched with apt-get, in ${source}")
    endif()
    musl_build(built SOURCE "${source}" FROM "${from}" CACHE "${cache}" TRIPLE "${arg_TRIPLE}" CXX "${arg_CXX}"
      MAKE "${arg_MAKE}" OPTIONS ${CROSS_MUSL_CONFIGURE_OPTIONS})
    set(include "${built_ENTRY}/include")
    set(lib "${built_ENTRY}/lib")
    set(record "${built_RECORD}")
  endif()
  musl_point(ROOT "${arg_ROOT}" INCLUDE "${include}" LIB "${lib}" RECORD "${record}")
  # The choice that a refused configure puts back (musl_refuse).
  set(HELLOWORLD_LAST_CROSS_MUSL "${arg_MODE}" CACHE INTERNAL "CROSS_MUSL at the tree's last configure")
  set(HELLOWORLD_LAST_CROSS_MUSL_SOURCE_DIR "${arg_SOURCE_DIR}" CACHE INTERNAL
    "CROSS_MUSL_SOURCE_DIR at the tree's last configure")
endfunction()
