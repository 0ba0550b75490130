# SPDX-License-Identifier: MIT
# Where a cross build's musl comes from (CROSS_LIBC=musl). The only file that knows it.
#   -DCROSS_MUSL=auto      Debian's musl-dev for the target where it is installed, else the source
#   -DCROSS_MUSL=package   Debian's musl-dev for the target, which must be installed
#   -DCROSS_MUSL=source    musl built from the distribution's own musl source package
#   -DCROSS_MUSL_SOURCE_DIR=<folder>  an unpacked musl source package to build from, with no download
#
# Two parts, read at two moments:
# - The locator, read by the toolchain file, and so by every try_compile too: it only names the
#   folders that the flags are built from. They are always the tree's own musl/include and
#   musl/lib, which the builder points at the musl chosen, so that a tree follows a changed
#   choice without its cached flags going stale.
# - The builder, musl_prepare(), which the project runs after its prerequisites are found and
#   before the compiler is tried (the compiler check links libc.a): it decides where musl comes
#   from, builds it from source if need be, and points the tree's folders at it.
#
# A musl built from source is kept in the user's own cache ($XDG_CACHE_HOME, or ~/.cache, then
# helloworld/musl), once for each source version, triple, compiler and flags, and shared by
# every tree of that user.

# Debian names musl's multiarch tuple after the GNU triple, -gnu made -musl.
string(REPLACE "-gnu" "-musl" CROSS_MUSL_TUPLE "${CROSS_TRIPLE}")
# The main project's tree names the folders; a try_compile is given them.
if(NOT CROSS_MUSL_ROOT)
  set(CROSS_MUSL_ROOT "${CMAKE_BINARY_DIR}/musl")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_MUSL_ROOT)
set(CROSS_MUSL_INCLUDE_DIR "${CROSS_MUSL_ROOT}/include")
set(CROSS_MUSL_LIBRARY_DIR "${CROSS_MUSL_ROOT}/lib")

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

# musl_origin(<variable>): "package" or "source", as CROSS_MUSL asks and the installed files allow.
function(musl_origin variable)
  set(mode "${CROSS_MUSL}")
  if(NOT mode)
    set(mode auto)
  endif()
  if(NOT mode MATCHES "^(auto|package|source)$")
    message(FATAL_ERROR "CROSS_MUSL is auto, package or source, not \"${mode}\".")
  endif()
  if(mode STREQUAL "auto")
    musl_package_installed(installed)
    if(installed)
      set(mode package)
    else()
      set(mode source)
    endif()
  endif()
  set(${variable} "${mode}" PARENT_SCOPE)
endfunction()

# What musl is built with, beyond its own defaults: nothing of the caller's CFLAGS. musl's
# defaults are -Os, with its string, malloc and internal functions at -O3.
set(CROSS_MUSL_CONFIGURE_OPTIONS --disable-shared --prefix=/ --syslibdir=/lib)

# The user's cache, made private to the user; refused if another user could write to it.
function(musl_cache variable)
  if(IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
    set(top "$ENV{XDG_CACHE_HOME}")
  elseif(IS_ABSOLUTE "$ENV{HOME}")
    set(top "$ENV{HOME}/.cache")
  else()
    message(FATAL_ERROR "Building musl needs a cache of the user's own, in $XDG_CACHE_HOME or "
      "$HOME/.cache, and neither is set. Set HOME, or install the target's musl-dev.")
  endif()
  set(cache "${top}/helloworld/musl")
  file(MAKE_DIRECTORY "${cache}")
  # Only the user may change what the builds of every tree link.
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND stat -c %u "${cache}" OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT owner STREQUAL uid)
    message(FATAL_ERROR "The musl cache ${cache} belongs to user ${owner}, not to this user (${uid}), "
      "so it cannot be trusted. Use a HOME (or XDG_CACHE_HOME) of your own.")
  endif()
  file(CHMOD "${top}/helloworld" "${cache}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(${variable} "${cache}" PARENT_SCOPE)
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

# musl_key(<variable> <source version> <C compiler command> <its version line>): the name of
# the cache's entry for one build of musl: one for each source version, triple, compiler (with
# its version), flags, and this file, which says how musl is built.
function(musl_key variable version cc cc_version)
  file(READ "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" recipe)
  string(SHA256 key "${version}\n${CROSS_TRIPLE}\n${cc}\n${cc_version}\n${CROSS_MUSL_CONFIGURE_OPTIONS}\n${recipe}")
  string(SUBSTRING "${key}" 0 16 key)
  set(${variable} "${version}-${CROSS_TRIPLE}-${key}" PARENT_SCOPE)
endfunction()

# musl_prepare(<C++ compiler>): points the tree's musl folders at the musl that CROSS_MUSL chooses, building
# it from source first where need be, and writes the tree's record of it, musl/record: for the
# source, the line that names it in Built-Using; for Debian's package, "package".
function(musl_prepare cxx)
  musl_origin(origin)
  file(MAKE_DIRECTORY "${CROSS_MUSL_ROOT}")
  if(origin STREQUAL "package")
    set(include "${CROSS_MUSL_PACKAGE_INCLUDE_DIR}")
    set(lib "${CROSS_MUSL_PACKAGE_LIBRARY_DIR}")
    set(record "package")
    message(STATUS "musl: Debian's musl-dev for ${CROSS_TRIPLE}, in ${lib}")
  else()
    musl_cache(cache)
    # Several configures may want the same musl at once.
    file(LOCK "${cache}/lock" GUARD FUNCTION TIMEOUT 3600)
    if(CROSS_MUSL_SOURCE_DIR)
      get_filename_component(source "${CROSS_MUSL_SOURCE_DIR}" ABSOLUTE)
      set(from "${source}, as given in CROSS_MUSL_SOURCE_DIR")
    else()
      musl_fetch(source "${cache}")
      set(from "Debian's source package, fetched with apt-get")
    endif()
    musl_source_version(version "${source}")

    c_compiler_of(cc "${cxx}" "${CROSS_TRIPLE}")
    execute_process(COMMAND ${cc} --version OUTPUT_VARIABLE cc_version RESULT_VARIABLE failed ERROR_QUIET)
    string(REGEX MATCH "^[^\n]*" cc_version "${cc_version}")
    if(failed OR NOT cc_version)
      message(FATAL_ERROR "The C compiler for building musl, ${cc}, does not run.")
    endif()
    find_program(make NAMES make gmake REQUIRED NO_CACHE)
    musl_key(key "${version}" "${cc}" "${cc_version}")
    set(entry "${cache}/${key}")
    set(include "${entry}/include")
    set(lib "${entry}/lib")
    set(record "musl (= ${version})")

    list(JOIN cc " " cc_line)
    if(NOT EXISTS "${entry}/record")
      message(STATUS "musl: building musl ${version} for ${CROSS_TRIPLE} with ${cc_line} (${cc_version}) into ${entry}")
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
        ${env} sh ../source/configure "--target=${CROSS_TRIPLE}" "CC=${cc_line}"
        "CROSS_COMPILE=${CROSS_TRIPLE}-" ${CROSS_MUSL_CONFIGURE_OPTIONS})
      musl_run("musl's build failed" "${work}/build/make.log" ${env} "${make}" -j${jobs})
      musl_run("musl's install failed" "${work}/build/install.log" ${env} "${make}" install DESTDIR=stage)
      file(RENAME "${work}/build/stage" "${entry}")
      file(COPY_FILE "${source}/debian/copyright" "${entry}/copyright")
      file(REMOVE_RECURSE "${work}")
      # Last: an entry without its record is not finished.
      file(WRITE "${entry}/record" "${record}\n")
    endif()
    message(STATUS "musl: ${version}, built from ${from}, for ${CROSS_TRIPLE} with ${cc_version}: ${entry}")
  endif()

  foreach(folder IN ITEMS include lib)
    set(link "${CROSS_MUSL_ROOT}/${folder}")
    set(current "")
    if(IS_SYMLINK "${link}")
      file(READ_SYMLINK "${link}" current)
    endif()
    if(NOT current STREQUAL "${${folder}}")
      file(REMOVE "${link}")
      file(CREATE_LINK "${${folder}}" "${link}" SYMBOLIC)
    endif()
  endforeach()
  # Rewritten only when it changes, so that the build relinks exactly when its musl changed.
  file(CONFIGURE OUTPUT "${CROSS_MUSL_ROOT}/record" CONTENT "${record}\n")
endfunction()
