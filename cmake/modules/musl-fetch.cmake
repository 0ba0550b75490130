# SPDX-License-Identifier: MIT
# Where a musl built from source gets its source when no folder is named: the distribution's own
# archive, among the system's apt sources, fetched with apt-get as the user.
#
# Only the suites whose Release file names the distribution of os-release are asked (Origin Debian
# on Debian): the C library that every program links must not come from a vendor's repository
# that happens to carry a higher version. apt-get runs with a configuration file of its own, read
# after the system's, so that the system's proxy and keys apply while none of its hooks runs as
# the configuring user, and with source lists, package lists and downloads in a folder of its own
# that is removed when the fetch ends, whatever the outcome.
#
# A fetched source is kept in the cache's source folder, as musl-<version>, with its mark
# musl-<version>.fetched beside it, written last: a folder without its mark is never used. A
# source fetched is used as it is, with no network, until CROSS_MUSL_UPDATE=ON asks the archive for
# a newer one; a fetch keeps only the newest.
#
# The system's sources files are read by this project's package helper (cmake/tools/apt-packages
# deb-src), line by line as apt reads them, in the shell: CMake would take the brackets and
# semicolons of their lines for its own list syntax. The decisions are functions of their input,
# so that they can be tried on every form the input takes on the machines we support;
# cmake/scripts/fetch-decisions.cmake gives each one of this file on its own.
#
# musl_fetch() is the whole fetch; its steps, each a function below: musl_fetch_cached() (the
# source fetched before), musl_fetch_folder() (apt's folder), musl_fetch_ask() (what the archive
# holds, through musl_fetch_sources() and musl_fetch_choose()), musl_fetch_newest() (the download,
# musl_fetch_download(), and the unpack, musl_fetch_unpack()) and musl_fetch_fallback() (what is
# said where nothing was fetched).

# The comparisons below take names and values as given, also where a script runs this file.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# This project's package helper, which reads apt's sources files for the fetch.
set(musl_fetch_apt_packages "${CMAKE_CURRENT_LIST_DIR}/../tools/apt-packages")

# musl_fetch_key(<variable> <URI> <suite>): how an archive's suite is named across apt's forms,
# its URI without a closing slash (as cmake/tools/apt-packages names it too).
function(musl_fetch_key variable uri suite)
  string(REGEX REPLACE "/+$" "" uri "${uri}")
  set(${variable} "${uri} ${suite}" PARENT_SCOPE)
endfunction()

# musl_fetch_field(<variable> <record> <field>): the value of a field of one deb822 record, empty
# where it has none. The text is matched as it is: never split into a CMake list, whose syntax
# would take the brackets or semicolons of a value for its own.
function(musl_fetch_field variable record field)
  set(value "")
  if(record MATCHES "(^|\n)${field}:[ \t]*([^\n]*)")
    string(STRIP "${CMAKE_MATCH_2}" value)
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# musl_fetch_distribution(<variable> <os-release text>): the distribution that names its own
# archive, as os-release's ID (debian, ubuntu), in lower case; its last ID where there are several.
function(musl_fetch_distribution variable text)
  set(id "")
  string(REPLACE "\r" "" text "${text}")
  if(text MATCHES "(^|.*\n)ID=[\"']?([^\"'\n]*)[\"']?[ \t]*(\n|$)")
    string(TOLOWER "${CMAKE_MATCH_2}" id)
  endif()
  set(${variable} "${id}" PARENT_SCOPE)
endfunction()

# musl_fetch_choose(<variable> <distribution> <records>): of apt-get indextargets' records for
# the source lists, the suites (musl_fetch_key) whose Release names the distribution as its
# Origin, once each, in the order apt gives them.
function(musl_fetch_choose variable distribution records)
  string(REPLACE "\r" "" text "${records}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n\n" text "${text}\n\n")
  set(chosen "")
  string(FIND "${text}" "\n\n" end)
  while(end GREATER_EQUAL 0)
    string(SUBSTRING "${text}" 0 ${end} record)
    math(EXPR end "${end} + 2")
    string(SUBSTRING "${text}" ${end} -1 text)
    foreach(field IN ITEMS Origin Repo-URI Release Target-Of)
      musl_fetch_field(${field} "${record}" ${field})
    endforeach()
    string(TOLOWER "${Origin}" Origin)
    if(distribution AND Origin STREQUAL distribution AND Target-Of STREQUAL "deb-src" AND Repo-URI AND Release)
      musl_fetch_key(key "${Repo-URI}" "${Release}")
      if(NOT key IN_LIST chosen)
        list(APPEND chosen "${key}")
      endif()
    endif()
    string(FIND "${text}" "\n\n" end)
  endwhile()
  set(${variable} "${chosen}" PARENT_SCOPE)
endfunction()

# musl_fetch_order(<variable> <version>...): the versions, once each, newest first by dpkg's order.
function(musl_fetch_order variable)
  set(versions "${ARGN}")
  list(REMOVE_DUPLICATES versions)
  set(ordered "")
  while(versions)
    list(GET versions 0 newest)
    foreach(version IN LISTS versions)
      execute_process(COMMAND dpkg --compare-versions "${version}" gt "${newest}" RESULT_VARIABLE older)
      if(NOT older)
        set(newest "${version}")
      endif()
    endforeach()
    list(APPEND ordered "${newest}")
    list(REMOVE_ITEM versions "${newest}")
  endwhile()
  set(${variable} "${ordered}" PARENT_SCOPE)
endfunction()

# musl_fetch_config(<file> <folder>): the configuration of apt for one fetch in folder. apt
# reads it with -c, after the system's configuration, so it keeps the system's proxy, keys and
# the like, and clears every command that the system's configuration would have apt run. Its
# retries come at once: apt's own waits (1, 2 and 4 s) would keep a configure that cannot reach
# the archive waiting seconds to say so.
function(musl_fetch_config file folder)
  set(text "// One fetch of musl's source: nothing of the system's runs, nothing of it is written.\n")
  foreach(hooks IN ITEMS APT::Update::Pre-Invoke APT::Update::Post-Invoke APT::Update::Post-Invoke-Success
                         APT::Update::Auth-Failure DPkg::Pre-Invoke DPkg::Post-Invoke DPkg::Pre-Install-Pkgs
                         AptCli::Hooks)
    string(APPEND text "#clear ${hooks};\n")
  endforeach()
  foreach(setting IN ITEMS "Dir::Etc::SourceList=${folder}/sources.list" "Dir::Etc::SourceParts=${folder}/sources"
                           "Dir::State::Lists=${folder}/lists" "Dir::Cache=${folder}/cache"
                           "Dir::Cache::pkgcache=" "Dir::Cache::srcpkgcache=" "Dir::State::status=/dev/null"
                           "Acquire::Retries::Delay=false")
    string(REGEX MATCH "^[^=]*" name "${setting}")
    string(REGEX REPLACE "^[^=]*=" "" value "${setting}")
    string(APPEND text "${name} \"${value}\";\n")
  endforeach()
  file(WRITE "${file}" "${text}")
endfunction()

# musl_fetch_system_sources(<variable>): the system's apt sources files, where apt's own
# configuration (and APT_CONFIG) puts them.
function(musl_fetch_system_sources variable)
  execute_process(COMMAND apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d
    OUTPUT_VARIABLE shell RESULT_VARIABLE failed ERROR_QUIET)
  set(list /etc/apt/sources.list)
  set(parts /etc/apt/sources.list.d)
  if(NOT failed AND shell MATCHES "list='([^']*)'")
    set(list "${CMAKE_MATCH_1}")
  endif()
  if(NOT failed AND shell MATCHES "parts='([^']*)'")
    string(REGEX REPLACE "/+$" "" parts "${CMAKE_MATCH_1}")
  endif()
  set(files "")
  if(EXISTS "${list}" AND NOT IS_DIRECTORY "${list}")
    list(APPEND files "${list}")
  endif()
  # The names that apt itself reads in the folder.
  file(GLOB parts_files "${parts}/*.list" "${parts}/*.sources")
  list(FILTER parts_files INCLUDE REGEX "/[A-Za-z0-9_.-]+\\.(list|sources)$")
  list(SORT parts_files)
  list(APPEND files ${parts_files})
  set(${variable} "${files}" PARENT_SCOPE)
endfunction()

# musl_fetch_cached(<prefix> CACHE <cache>): the newest finished fetched source in the cache.
# Sets <prefix>_FOLDER, <prefix>_VERSION and <prefix>_FROM (the suite it came from), all empty
# where there is none.
function(musl_fetch_cached prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CACHE" "")
  file(GLOB marks "${arg_CACHE}/source/musl-*.fetched")
  set(versions "")
  foreach(mark IN LISTS marks)
    string(REGEX REPLACE "\\.fetched$" "" folder "${mark}")
    file(STRINGS "${mark}" line LIMIT_COUNT 1)
    get_filename_component(name "${folder}" NAME)
    if(NOT line MATCHES "^musl ([^ ]+) from (.+)$")
      continue()
    endif()
    # A mark beside another folder than its version's names none.
    if(name STREQUAL "musl-${CMAKE_MATCH_1}" AND EXISTS "${folder}/debian/changelog")
      list(APPEND versions "${CMAKE_MATCH_1}")
      set("from_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(version "")
  set(folder "")
  if(versions)
    musl_fetch_order(versions ${versions})
    list(GET versions 0 version)
    set(folder "${arg_CACHE}/source/musl-${version}")
  endif()
  set(${prefix}_FOLDER "${folder}" PARENT_SCOPE)
  set(${prefix}_VERSION "${version}" PARENT_SCOPE)
  set(${prefix}_FROM "${from_${version}}" PARENT_SCOPE)
endfunction()

# musl_fetch_folder(<variable>): makes apt's folder for one fetch, with its configuration
# (musl_fetch_config) as apt.conf, and sets <variable> to it. It is outside the cache: when root
# runs apt, apt downloads as its user _apt, which may not pass the user's private cache; the
# folder is one that _apt may pass, with the places that apt downloads to its own.
function(musl_fetch_folder variable)
  execute_process(COMMAND mktemp -d /tmp/helloworld-apt.XXXXXXXX OUTPUT_VARIABLE apt
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not make a folder in /tmp for apt-get to fetch musl's source in.")
  endif()
  file(MAKE_DIRECTORY "${apt}/sources" "${apt}/lists/partial" "${apt}/cache/archives/partial" "${apt}/tmp"
    "${apt}/download")
  file(CHMOD "${apt}" "${apt}/lists" "${apt}/cache" "${apt}/cache/archives"
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  musl_fetch_for_apt("${apt}/download" "${apt}/tmp")
  file(WRITE "${apt}/sources.list" "")
  musl_fetch_config("${apt}/apt.conf" "${apt}")
  set(${variable} "${apt}" PARENT_SCOPE)
endfunction()

# musl_fetch_for_apt(<folder>...): where root runs apt, the folders that apt writes to as its
# user _apt are given to that user (without one, apt writes as root and says so).
function(musl_fetch_for_apt)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    execute_process(COMMAND chown _apt ${ARGN} OUTPUT_QUIET ERROR_QUIET)
  endif()
endfunction()

# musl_fetch_sources(<variable> INTO <folder> [SUITE <URI suite>]): the deb-src entries of the
# system's apt sources, each file's in a file of <folder> of the same form, numbered in apt's order;
# with SUITE (musl_fetch_key), only that suite's. cmake/tools/apt-packages reads the files, line
# by line as apt does. Sets <variable> to the entries written, one an item ("deb-src ..." lines,
# and the URIs and Suites of stanzas).
function(musl_fetch_sources variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "INTO;SUITE" "")
  file(MAKE_DIRECTORY "${arg_INTO}")
  musl_fetch_system_sources(files)
  set(entries "")
  set(index 0)
  foreach(file IN LISTS files)
    math(EXPR index "${index} + 1")
    execute_process(COMMAND bash "${musl_fetch_apt_packages}" deb-src "${file}" ${arg_SUITE}
      OUTPUT_VARIABLE text RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cmake/tools/apt-packages could not read ${file} (${failed}).")
    endif()
    if(text)
      get_filename_component(name "${file}" NAME)
      file(WRITE "${arg_INTO}/${index}-${name}" "${text}")
      string(REGEX MATCHALL "(^|\n)(deb-src [^\n]+|URIs: [^\n]+|Suites: [^\n]+)" lines "${text}")
      list(TRANSFORM lines STRIP)
      list(APPEND entries ${lines})
    endif()
  endforeach()
  set(${variable} "${entries}" PARENT_SCOPE)
endfunction()

# musl_fetch_os(<prefix>): this machine's distribution, from its os-release: <prefix>_ID, as
# musl_fetch_distribution gives it, and <prefix>_NAME, with a capital, for what the fetch says.
function(musl_fetch_os prefix)
  set(text "")
  foreach(file IN ITEMS /etc/os-release /usr/lib/os-release)
    if(EXISTS "${file}" AND text STREQUAL "")
      file(READ "${file}" text)
    endif()
  endforeach()
  musl_fetch_distribution(id "${text}")
  string(SUBSTRING "${id}" 0 1 first)
  string(SUBSTRING "${id}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(${prefix}_ID "${id}" PARENT_SCOPE)
  set(${prefix}_NAME "${first}${rest}" PARENT_SCOPE)
endfunction()

# musl_fetch_ask(<prefix> APT <folder>): asks the distribution's archive, with apt's folder
# <folder> (musl_fetch_folder), which musl sources it holds. Sets
#   <prefix>_NAMED      the distribution's name, as the fetch says it (Debian)
#   <prefix>_TRIED      the entries of the system's sources, as deb-src, one an item
#   <prefix>_UNREACHED  what apt-get update could not fetch, in apt's words; empty where all answered
#   <prefix>_SUITES     the distribution's suites (musl_fetch_key), in apt's order
#   <prefix>_VERSIONS   the versions that they hold, newest first, once each
#   <prefix>_HOLDERS    for each version, the number of the first suite that holds it (from 1); the
#                       source list of that suite alone is the folder suite-<number> of <folder>
function(musl_fetch_ask prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "APT" "")
  set(apt "${arg_APT}")
  set(env "${CMAKE_COMMAND}" -E env "TMPDIR=${apt}/tmp" LC_ALL=C)
  # Every entry of the system's sources, to learn from their Release files which are the
  # distribution's. The lists start empty, so that what the archive holds is what it said this time.
  musl_fetch_sources(tried INTO "${apt}/sources")
  musl_fetch_os(os)
  execute_process(COMMAND ${env} apt-get -c "${apt}/apt.conf" -q update
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  # apt-get update says what it could not fetch, and may exit 0 all the same.
  string(REGEX MATCHALL "(^|\n)(Err:|E:|W: Failed)[^\n]*" unreached "${out}\n${err}")
  list(TRANSFORM unreached STRIP)
  list(JOIN unreached " / " unreached)
  if(NOT unreached AND failed)
    set(unreached "apt-get update failed (${failed})")
  endif()
  execute_process(COMMAND ${env} apt-get -c "${apt}/apt.conf" indextargets --release-info
    OUTPUT_VARIABLE records ERROR_QUIET)
  musl_fetch_choose(suites "${os_ID}" "${records}")

  # Each suite of the distribution in a source list of its own, to know which holds what.
  set(versions "")
  set(index 0)
  foreach(suite IN LISTS suites)
    math(EXPR index "${index} + 1")
    musl_fetch_sources(listed INTO "${apt}/suite-${index}" SUITE "${suite}")
    execute_process(COMMAND ${env} apt-cache -c "${apt}/apt.conf" -o "Dir::Etc::SourceParts=${apt}/suite-${index}"
      showsrc --only-source musl OUTPUT_VARIABLE found ERROR_QUIET)
    string(REGEX MATCHALL "(^|\n)Version: [^\n]+" found "${found}")
    list(TRANSFORM found REPLACE "^\n?Version: " "")
    foreach(version IN LISTS found)
      if(NOT DEFINED "holder_${version}")
        set("holder_${version}" "${index}")
        list(APPEND versions "${version}")
      endif()
    endforeach()
  endforeach()
  musl_fetch_order(versions ${versions})
  set(holders "")
  foreach(version IN LISTS versions)
    list(APPEND holders "${holder_${version}}")
  endforeach()
  if(suites)
    list(JOIN suites ", " asked)
    message(STATUS "musl: looking for musl's source in ${os_NAME}'s archive: ${asked}")
  endif()
  foreach(result IN ITEMS tried unreached suites versions holders)
    string(TOUPPER "${result}" name)
    set(${prefix}_${name} "${${result}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_NAMED "${os_NAME}" PARENT_SCOPE)
endfunction()

# musl_fetch_download(<variable> APT <folder> SUITE <number> VERSION <version>): downloads the
# source package of that version from the source list of that suite alone (musl_fetch_ask) into
# <folder>/download/<version>, checked by apt-get against the signed index. Sets <variable> to what
# apt-get said of a download that failed, empty where it succeeded.
function(musl_fetch_download variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "APT;SUITE;VERSION" "")
  set(download "${arg_APT}/download/${arg_VERSION}")
  file(MAKE_DIRECTORY "${download}")
  musl_fetch_for_apt("${download}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${arg_APT}/tmp" LC_ALL=C
    apt-get -c "${arg_APT}/apt.conf" -o "Dir::Etc::SourceParts=${arg_APT}/suite-${arg_SUITE}"
    -q source --download-only "musl=${arg_VERSION}"
    WORKING_DIRECTORY "${download}" OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE failed)
  set(why "")
  if(failed)
    string(REGEX MATCHALL "(^|\n)E: [^\n]+" why "${err}")
    list(TRANSFORM why REPLACE "^\n?E: " "")
    list(JOIN why ", " why)
    if(why STREQUAL "")
      set(why "apt-get source failed (${failed})")
    endif()
  endif()
  set(${variable} "${why}" PARENT_SCOPE)
endfunction()

# musl_fetch_unpack(<prefix> APT <folder> CACHE <cache> VERSION <version> FROM <suite>): unpacks
# the source package downloaded (musl_fetch_download) as the cache's musl-<version>, marks it
# fetched from <suite>, and removes every other fetched source. Sets <prefix>_FOLDER to it, or
# <prefix>_ERROR to what went wrong, leaving nothing that looks finished.
function(musl_fetch_unpack prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "APT;CACHE;VERSION;FROM" "")
  string(REGEX REPLACE "^[0-9]+:" "" file_version "${arg_VERSION}")
  set(folder "${arg_CACHE}/source/musl-${arg_VERSION}")
  file(REMOVE_RECURSE "${folder}" "${folder}.tmp" "${folder}.fetched")
  file(MAKE_DIRECTORY "${folder}.tmp")
  # Unpacked one level down, since dpkg-source leaves a copy of the upstream tarball beside
  # what it unpacks. apt-get checked every file against the signed index, so dpkg-source
  # need not.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${arg_APT}/tmp" LC_ALL=C dpkg-source --no-check -x
    "${arg_APT}/download/${arg_VERSION}/musl_${file_version}.dsc" "${folder}.tmp/musl"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE_RECURSE "${folder}.tmp")
    set(${prefix}_FOLDER "" PARENT_SCOPE)
    set(${prefix}_ERROR "dpkg-source could not unpack musl ${arg_VERSION} (${failed}): ${out}${err}" PARENT_SCOPE)
    return()
  endif()
  file(RENAME "${folder}.tmp/musl" "${folder}")
  file(REMOVE_RECURSE "${folder}.tmp")
  # Last: a folder without its mark is not finished.
  file(WRITE "${folder}.fetched" "musl ${arg_VERSION} from ${arg_FROM}\n")
  # Only the newest is kept (and the package lists that earlier versions kept go too).
  file(GLOB others LIST_DIRECTORIES true "${arg_CACHE}/source/*")
  list(REMOVE_ITEM others "${folder}" "${folder}.fetched")
  if(others)
    file(REMOVE_RECURSE ${others})
  endif()
  set(${prefix}_FOLDER "${folder}" PARENT_SCOPE)
  set(${prefix}_ERROR "" PARENT_SCOPE)
endfunction()

# musl_fetch_newest(<prefix> APT <folder> CACHE <cache> SUITES <suite>... VERSIONS <version>...
#                   HOLDERS <number>... [CACHED <version>])
#   Goes through the archive's versions as musl_fetch_ask gives them, newest first, down to the
#   version fetched before (CACHED), and fetches the first whose files the archive holds. Sets
#   <prefix>_FOLDER    the source fetched and unpacked (musl_fetch_unpack); empty where none was
#   <prefix>_VERSION   its version, and <prefix>_FROM, its suite
#   <prefix>_HELD      where it came down to CACHED: the newest version listed that is not newer
#   <prefix>_SKIPPED   each version passed over, whose files the archive does not hold, with why
#   <prefix>_ERROR     what went wrong with an unpack, which stops the fetch
function(musl_fetch_newest prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "APT;CACHE;CACHED" "SUITES;VERSIONS;HOLDERS")
  foreach(result IN ITEMS FOLDER VERSION FROM HELD SKIPPED ERROR)
    set(${result} "")
  endforeach()
  foreach(version holder IN ZIP_LISTS arg_VERSIONS arg_HOLDERS)
    math(EXPR at "${holder} - 1")
    list(GET arg_SUITES ${at} suite)
    if(arg_CACHED)
      execute_process(COMMAND dpkg --compare-versions "${arg_CACHED}" ge "${version}" RESULT_VARIABLE newer)
      if(NOT newer)
        set(HELD "${version}")
        break()
      endif()
      message(STATUS "musl: ${suite} holds musl ${version}, newer than the fetched ${arg_CACHED}: fetching it")
    endif()
    message(STATUS "musl: fetching musl ${version}'s source from ${suite}")
    musl_fetch_download(why APT "${arg_APT}" SUITE "${holder}" VERSION "${version}")
    if(why)
      list(APPEND SKIPPED "${version} (${why})")
      message(STATUS "musl: the archive lists musl ${version} but does not hold its files: ${why}")
      continue()
    endif()
    if(SKIPPED)
      list(JOIN SKIPPED "; " skipped)
      message(WARNING "musl: using musl ${version}, an older version than the archive lists, whose "
        "files it does not hold: ${skipped}.")
    endif()
    musl_fetch_unpack(unpacked APT "${arg_APT}" CACHE "${arg_CACHE}" VERSION "${version}" FROM "${suite}")
    set(FOLDER "${unpacked_FOLDER}")
    set(ERROR "${unpacked_ERROR}")
    set(VERSION "${version}")
    set(FROM "${suite}")
    break()
  endforeach()
  foreach(result IN ITEMS FOLDER VERSION FROM HELD SKIPPED ERROR)
    set(${prefix}_${result} "${${result}}" PARENT_SCOPE)
  endforeach()
endfunction()

# musl_fetch(<variable> CACHE <cache> [UPDATE <bool>] [OR_PACKAGE])
#   Sets <variable> to the folder of a musl source unpacked in <cache>/source: the one fetched
#   before, as it is; with UPDATE true, or where none was fetched, the newest that the
#   distribution's archive holds, or the one fetched before where the archive holds nothing newer
#   or cannot be reached. Where there is none, it stops the configure, saying what to do instead:
#   give a source in CROSS_MUSL_SOURCE_DIR, or (OR_PACKAGE) install the target's musl-dev.
#   apt's folder (musl_fetch_folder) is removed when the fetch ends, whatever the outcome.
function(musl_fetch variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OR_PACKAGE" "CACHE;UPDATE" "")
  musl_fetch_cached(cached CACHE "${arg_CACHE}")
  # The same source gives the same program until its user asks for another.
  if(cached_FOLDER AND NOT arg_UPDATE)
    message(STATUS "musl: the source fetched before, musl ${cached_VERSION} from ${cached_FROM} "
      "(-DCROSS_MUSL_UPDATE=ON asks for a newer one)")
    set(${variable} "${cached_FOLDER}" PARENT_SCOPE)
    return()
  endif()
  musl_fetch_folder(apt)
  musl_fetch_ask(archive APT "${apt}")
  musl_fetch_newest(got APT "${apt}" CACHE "${arg_CACHE}" CACHED "${cached_VERSION}" SUITES ${archive_SUITES}
    VERSIONS ${archive_VERSIONS} HOLDERS ${archive_HOLDERS})
  file(REMOVE_RECURSE "${apt}")
  if(got_ERROR)
    message(FATAL_ERROR "${got_ERROR}")
  elseif(got_FOLDER)
    message(STATUS "musl: fetched musl ${got_VERSION} from ${archive_NAMED}'s archive, ${got_FROM}, into "
      "${got_FOLDER}")
    set(${variable} "${got_FOLDER}" PARENT_SCOPE)
    return()
  endif()
  musl_fetch_fallback(words NAMED "${archive_NAMED}" SUITES ${archive_SUITES} TRIED ${archive_TRIED}
    UNREACHED "${archive_UNREACHED}" LISTED ${archive_VERSIONS} HELD "${got_HELD}" SKIPPED ${got_SKIPPED}
    CACHED "${cached_VERSION}" FOLDER "${cached_FOLDER}" FROM "${cached_FROM}")
  if(cached_FOLDER)
    message(${words_KIND} "${words_USING}")
    set(${variable} "${cached_FOLDER}" PARENT_SCOPE)
    return()
  endif()
  set(advice "give an unpacked musl source package with -DCROSS_MUSL_SOURCE_DIR=<folder>")
  if(arg_OR_PACKAGE)
    string(APPEND advice ", or install the target's musl-dev")
  endif()
  message(FATAL_ERROR "${words_STOP}, or ${advice}.")
endfunction()

# musl_fetch_fallback(<prefix> NAMED <distribution> SUITES <suite>... TRIED <entry>... UNREACHED <words>
#                     LISTED <version>... HELD <version> SKIPPED <version (why)>... [CACHED <version>
#                     FOLDER <folder> FROM <suite>])
#   What the fetch says where it fetched nothing: of the archive as musl_fetch_ask and
#   musl_fetch_newest found it, and of the source fetched before (CACHED, in FOLDER, from FROM),
#   if any. Sets <prefix>_KIND and <prefix>_USING, the message's kind and words for the source
#   fetched before in use, and <prefix>_STOP, the words of the stop where there is none, up to
#   what the user may do instead.
function(musl_fetch_fallback prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAMED;UNREACHED;HELD;CACHED;FOLDER;FROM"
    "SUITES;TRIED;LISTED;SKIPPED")
  set(named "${arg_NAMED}")
  list(JOIN arg_SUITES ", " asked)
  if(NOT asked)
    set(asked "no suite")
  endif()
  list(JOIN arg_SKIPPED "; " skipped)
  set(kind STATUS)
  set(stop "")
  if(arg_HELD AND skipped)
    set(kind WARNING)
    string(CONCAT using "musl: using the fetched musl ${arg_CACHED}, an older version than the archive "
      "lists, whose files it does not hold: ${skipped}.")
  elseif(arg_HELD AND arg_UNREACHED)
    # A suite that did not answer may hold a newer one.
    string(CONCAT using "musl: could not check all of ${named}'s archive for a newer musl than the fetched "
      "${arg_CACHED} (${arg_UNREACHED}); none newer in the rest (${asked}): using ${arg_FOLDER}")
  elseif(arg_HELD)
    string(CONCAT using "musl: the fetched source, musl ${arg_CACHED} (from ${arg_FROM}), is up to date: "
      "the newest that ${named}'s archive holds is ${arg_HELD} (${asked}): ${arg_FOLDER}")
  elseif(arg_LISTED)
    set(kind WARNING)
    string(CONCAT using "musl: could not fetch a newer musl than the fetched ${arg_CACHED}: ${skipped}. Using "
      "${arg_FOLDER}.")
    string(CONCAT stop "apt-get could fetch no musl source from ${named}'s archive (${asked}): ${skipped}. Check "
      "the network or the proxy")
  elseif(arg_UNREACHED OR NOT arg_SUITES)
    set(why "${arg_UNREACHED}")
    if(NOT why)
      set(why "no suite of the system's apt sources names ${named} as its origin")
    endif()
    list(JOIN arg_TRIED "; " tried)
    string(CONCAT using "musl: could not check ${named}'s archive for a newer musl than the fetched "
      "${arg_CACHED} (${why}): using ${arg_FOLDER}")
    string(CONCAT stop "apt-get could not reach the source archive of ${named} among ${tried}, so musl's source "
      "cannot be fetched (${why}). Check the network or the proxy")
  else()
    string(CONCAT using "musl: ${named}'s archive (${asked}) lists no musl source now: using the fetched "
      "${arg_CACHED}, ${arg_FOLDER}")
    string(CONCAT stop "The source archive of ${named} (${asked}) lists no musl source package. Add to apt's "
      "sources an archive whose source packages include musl")
  endif()
  set(${prefix}_KIND "${kind}" PARENT_SCOPE)
  set(${prefix}_USING "${using}" PARENT_SCOPE)
  set(${prefix}_STOP "${stop}" PARENT_SCOPE)
endfunction()

cmake_policy(POP)
