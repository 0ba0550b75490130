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
# The decisions are functions of their input, so that they can be tried on every form the input
# takes on the machines we support; cmake/scripts/musl-fetch.cmake gives each one on its own.

# The comparisons below take names and values as given, also where a script runs this file.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# musl_fetch_lines(<variable> <text>): the lines of text as a list, with each ";", "[" and "]"
# kept out of CMake's list syntax (as the characters 1, 2 and 3); musl_fetch_unquote undoes it.
# Each pair is a character's code and the code that stands for it.
set(musl_fetch_quoting 59/1 91/2 93/3)
function(musl_fetch_swap variable text from to)
  foreach(pair IN LISTS musl_fetch_quoting)
    string(REPLACE "/" ";" codes "${pair}")
    list(GET codes ${from} old)
    list(GET codes ${to} new)
    string(ASCII ${old} old)
    string(ASCII ${new} new)
    string(REPLACE "${old}" "${new}" text "${text}")
  endforeach()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

function(musl_fetch_lines variable text)
  musl_fetch_swap(text "${text}" 0 1)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

function(musl_fetch_unquote variable text)
  musl_fetch_swap(text "${text}" 1 0)
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# musl_fetch_new_stanza(): what the reading of deb822 sources knows of a stanza, before its first line.
macro(musl_fetch_new_stanza)
  foreach(musl_fetch_known IN ITEMS fields field types uris suites)
    set(${musl_fetch_known} "")
  endforeach()
  set(enabled yes)
endmacro()

# musl_fetch_key(<variable> <URI> <suite>): how an archive's suite is named across apt's forms,
# its URI without a closing slash.
function(musl_fetch_key variable uri suite)
  string(REGEX REPLACE "/+$" "" uri "${uri}")
  set(${variable} "${uri} ${suite}" PARENT_SCOPE)
endfunction()

# musl_fetch_rewrite(<variable> <form> <text> [<URI suite>...]): the deb-src entries for the
# entries of one apt sources file, of form "list" (one-line entries) or "sources" (deb822
# stanzas): each enabled deb or deb-src entry, once, with its own options, without comments and
# without what cannot be fetched from (cdrom:). Given keys (musl_fetch_key), only those suites,
# each a stanza of its own in the deb822 form.
function(musl_fetch_rewrite variable form text)
  set(keep "${ARGN}")
  list(TRANSFORM keep REPLACE "/+ " " ")
  # The brackets of an entry's options, as musl_fetch_lines leaves them.
  musl_fetch_swap(open "[" 0 1)
  musl_fetch_swap(close "]" 0 1)
  musl_fetch_lines(lines "${text}")
  set(out "")
  if(form STREQUAL "list")
    set(seen "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*" "" line "${line}")
      string(STRIP "${line}" line)
      if(NOT line MATCHES "^deb(-src)?[ \t]+((${open}[^${close}]*${close})[ \t]+)?([^ \t]+)[ \t]+([^ \t]+)(.*)$")
        continue()
      endif()
      set(options "${CMAKE_MATCH_3}")
      set(uri "${CMAKE_MATCH_4}")
      set(suite "${CMAKE_MATCH_5}")
      string(STRIP "${CMAKE_MATCH_6}" components)
      if(uri MATCHES "^cdrom:")
        continue()
      endif()
      musl_fetch_key(key "${uri}" "${suite}")
      if(keep AND NOT key IN_LIST keep)
        continue()
      endif()
      set(entry "deb-src")
      foreach(part IN ITEMS options uri suite components)
        if(NOT "${${part}}" STREQUAL "")
          string(APPEND entry " ${${part}}")
        endif()
      endforeach()
      if(NOT entry IN_LIST seen)
        list(APPEND seen "${entry}")
        string(APPEND out "${entry}\n")
      endif()
    endforeach()
  elseif(form STREQUAL "sources")
    # A blank line ends a stanza; the last one too.
    list(APPEND lines "")
    musl_fetch_new_stanza()
    foreach(line IN LISTS lines)
      if(line MATCHES "^#")
        continue()
      endif()
      if(line MATCHES "^[ \t]" AND NOT line MATCHES "^[ \t]*$")
        # A continued field, such as a key given in Signed-By.
        if(field STREQUAL "other")
          string(APPEND fields "\n${line}")
        endif()
        continue()
      endif()
      if(line MATCHES "^([A-Za-z0-9-]+):[ \t]*(.*)$")
        string(TOLOWER "${CMAKE_MATCH_1}" name)
        string(STRIP "${CMAKE_MATCH_2}" value)
        string(REGEX REPLACE "[ \t]+" ";" words "${value}")
        set(field "${name}")
        if(name STREQUAL "types")
          set(types "${words}")
        elseif(name STREQUAL "uris")
          set(uris "${words}")
        elseif(name STREQUAL "suites")
          set(suites "${words}")
        elseif(name STREQUAL "enabled")
          string(TOLOWER "${value}" enabled)
        else()
          set(field other)
          if(fields)
            string(APPEND fields "\n")
          endif()
          string(APPEND fields "${line}")
        endif()
        continue()
      endif()
      if(NOT line MATCHES "^[ \t]*$")
        continue()
      endif()
      # The end of a stanza.
      if((types MATCHES "(^|;)deb(-src)?(;|$)") AND NOT enabled MATCHES "^(no|false|without|off|disable|0)$" AND uris
         AND suites)
        set(wanted "")
        foreach(uri IN LISTS uris)
          if(uri MATCHES "^cdrom:")
            continue()
          endif()
          foreach(suite IN LISTS suites)
            musl_fetch_key(key "${uri}" "${suite}")
            if(NOT keep OR key IN_LIST keep)
              list(APPEND wanted "${uri}|${suite}")
            endif()
          endforeach()
        endforeach()
        if(keep)
          foreach(pair IN LISTS wanted)
            string(REPLACE "|" ";" pair "${pair}")
            list(GET pair 0 uri)
            list(GET pair 1 suite)
            string(APPEND out "Types: deb-src\nURIs: ${uri}\nSuites: ${suite}\n${fields}\n\n")
          endforeach()
        elseif(wanted)
          list(FILTER uris EXCLUDE REGEX "^cdrom:")
          list(JOIN uris " " uris)
          list(JOIN suites " " suites)
          string(APPEND out "Types: deb-src\nURIs: ${uris}\nSuites: ${suites}\n${fields}\n\n")
        endif()
      endif()
      musl_fetch_new_stanza()
    endforeach()
    string(REGEX REPLACE "\n\n+$" "\n" out "${out}")
    string(REGEX REPLACE "\n\n\n+" "\n\n" out "${out}")
  else()
    message(FATAL_ERROR "An apt sources file is of form list or sources, not \"${form}\".")
  endif()
  musl_fetch_unquote(out "${out}")
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

# musl_fetch_distribution(<variable> <os-release text>): the distribution that names its own
# archive, as os-release's ID (debian, ubuntu), in lower case.
function(musl_fetch_distribution variable text)
  set(id "")
  musl_fetch_lines(lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ID=[\"']?([^\"']*)[\"']?[ \t]*$")
      string(TOLOWER "${CMAKE_MATCH_1}" id)
    endif()
  endforeach()
  set(${variable} "${id}" PARENT_SCOPE)
endfunction()

# musl_fetch_choose(<variable> <distribution> <records>): of apt-get indextargets' records for
# the source lists, the suites (musl_fetch_key) whose Release names the distribution as its
# Origin, once each, in the order apt gives them.
function(musl_fetch_choose variable distribution records)
  musl_fetch_lines(lines "${records}")
  list(APPEND lines "")
  set(chosen "")
  set(origin "")
  set(uri "")
  set(suite "")
  set(of "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Origin:[ \t]*(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" origin)
      string(TOLOWER "${origin}" origin)
    elseif(line MATCHES "^Repo-URI:[ \t]*(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" uri)
    elseif(line MATCHES "^Release:[ \t]*(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" suite)
    elseif(line MATCHES "^Target-Of:[ \t]*(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" of)
    elseif(line MATCHES "^[ \t]*$")
      if(distribution AND origin STREQUAL distribution AND of STREQUAL "deb-src" AND uri AND suite)
        musl_fetch_key(key "${uri}" "${suite}")
        if(NOT key IN_LIST chosen)
          list(APPEND chosen "${key}")
        endif()
      endif()
      set(origin "")
      set(uri "")
      set(suite "")
      set(of "")
    endif()
  endforeach()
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

# musl_fetch_cached(<variable> <cache>): the newest finished fetched source in the cache, as
# "<folder>;<version>;<where it came from>", or nothing.
function(musl_fetch_cached variable cache)
  file(GLOB marks "${cache}/source/musl-*.fetched")
  set(found "")
  set(versions "")
  foreach(mark IN LISTS marks)
    string(REGEX REPLACE "\\.fetched$" "" folder "${mark}")
    file(STRINGS "${mark}" line LIMIT_COUNT 1)
    get_filename_component(name "${folder}" NAME)
    if(NOT line MATCHES "^musl ([^ ]+) from (.+)$")
      continue()
    endif()
    set(version "${CMAKE_MATCH_1}")
    if(name STREQUAL "musl-${version}" AND EXISTS "${folder}/debian/changelog")
      list(APPEND versions "${version}")
      set("from_${version}" "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(versions)
    musl_fetch_order(versions ${versions})
    list(GET versions 0 version)
    set(found "${cache}/source/musl-${version};${version};${from_${version}}")
  endif()
  set(${variable} "${found}" PARENT_SCOPE)
endfunction()

# musl_fetch_end(<STATUS or WARNING> <using> <stop>): how musl_fetch() ends when the archive gave
# nothing newer: apt's folder removed, then the source fetched before, if there is one, in use with
# the words <using>, or else a stop with <stop>. A macro, so that it returns from musl_fetch() itself.
macro(musl_fetch_end kind using stop)
  file(REMOVE_RECURSE "${apt}")
  if(cached)
    message(${kind} "${using}")
    set(${variable} "${cached_folder}" PARENT_SCOPE)
    return()
  endif()
  message(FATAL_ERROR "${stop}")
endmacro()

# musl_fetch(<variable> <cache>): gives the folder of a musl source unpacked in the cache: the one
# fetched before, as it is; with CROSS_MUSL_UPDATE, or where none was fetched, the newest that the
# distribution's archive holds, or the one fetched before where the archive holds nothing newer or
# cannot be reached.
function(musl_fetch variable cache)
  musl_fetch_cached(cached "${cache}")
  set(cached_version "")
  if(cached)
    list(GET cached 0 cached_folder)
    list(GET cached 1 cached_version)
    list(GET cached 2 cached_from)
    # The same source gives the same program until its user asks for another.
    if(NOT CROSS_MUSL_UPDATE)
      message(STATUS "musl: the source fetched before, musl ${cached_version} from ${cached_from} "
        "(-DCROSS_MUSL_UPDATE=ON asks for a newer one)")
      set(${variable} "${cached_folder}" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(advice "give an unpacked musl source package with -DCROSS_MUSL_SOURCE_DIR=<folder>")
  if(NOT CROSS_MUSL STREQUAL "source")
    string(APPEND advice ", or install the target's musl-dev")
  endif()

  # apt's folder, outside the cache: when root runs apt, apt downloads as its user _apt, which
  # may not pass the user's private cache; the folder is one that _apt may pass, with the
  # places that apt downloads to its own.
  execute_process(COMMAND mktemp -d /tmp/helloworld-apt.XXXXXXXX OUTPUT_VARIABLE apt
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not make a folder in /tmp for apt-get to fetch musl's source in.")
  endif()
  file(MAKE_DIRECTORY "${apt}/sources" "${apt}/lists/partial" "${apt}/cache/archives/partial" "${apt}/tmp"
    "${apt}/download")
  file(CHMOD "${apt}" "${apt}/lists" "${apt}/cache" "${apt}/cache/archives"
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    execute_process(COMMAND chown _apt "${apt}/download" "${apt}/tmp" RESULT_VARIABLE no_apt_user
      OUTPUT_QUIET ERROR_QUIET)
  endif()
  file(WRITE "${apt}/sources.list" "")
  musl_fetch_config("${apt}/apt.conf" "${apt}")
  set(env "${CMAKE_COMMAND}" -E env "TMPDIR=${apt}/tmp" LC_ALL=C)

  # Every entry of the system's sources, to learn from their Release files which are the
  # distribution's.
  musl_fetch_system_sources(files)
  set(forms "")
  set(tried "")
  set(index 0)
  foreach(file IN LISTS files)
    set(form list)
    if(file MATCHES "\\.sources$")
      set(form sources)
    endif()
    file(READ "${file}" text)
    musl_fetch_rewrite(text "${form}" "${text}")
    string(REGEX MATCHALL "(^|\n)(deb-src [^\n]+|URIs: [^\n]+|Suites: [^\n]+)" lines "${text}")
    list(TRANSFORM lines STRIP)
    list(APPEND tried ${lines})
    math(EXPR index "${index} + 1")
    get_filename_component(name "${file}" NAME)
    file(WRITE "${apt}/sources/${index}-${name}" "${text}")
    list(APPEND forms "${index}-${name}|${form}|${file}")
  endforeach()
  set(os_release /etc/os-release)
  if(NOT EXISTS "${os_release}")
    set(os_release /usr/lib/os-release)
  endif()
  set(os "")
  if(EXISTS "${os_release}")
    file(READ "${os_release}" os)
  endif()
  musl_fetch_distribution(distribution "${os}")
  # Its name in what the fetch says.
  string(SUBSTRING "${distribution}" 0 1 first)
  string(SUBSTRING "${distribution}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(named "${first}${rest}")

  # The lists start empty, so that what the archive holds is what it said this time.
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
  musl_fetch_choose(suites "${distribution}" "${records}")

  # Each suite of the distribution in a source list of its own, to know which holds what.
  set(versions "")
  set(index 0)
  foreach(suite IN LISTS suites)
    math(EXPR index "${index} + 1")
    file(MAKE_DIRECTORY "${apt}/suite-${index}")
    foreach(entry IN LISTS forms)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 name)
      list(GET entry 1 form)
      list(GET entry 2 file)
      file(READ "${file}" text)
      musl_fetch_rewrite(text "${form}" "${text}" "${suite}")
      if(text)
        file(WRITE "${apt}/suite-${index}/${name}" "${text}")
      endif()
    endforeach()
    execute_process(COMMAND ${env} apt-cache -c "${apt}/apt.conf" -o "Dir::Etc::SourceParts=${apt}/suite-${index}"
      showsrc --only-source musl OUTPUT_VARIABLE found ERROR_QUIET)
    string(REGEX MATCHALL "(^|\n)Version: [^\n]+" found "${found}")
    list(TRANSFORM found REPLACE "^\n?Version: " "")
    foreach(version IN LISTS found)
      if(NOT DEFINED "suite_of_${version}")
        set("suite_of_${version}" "${index}")
        list(APPEND versions "${version}")
      endif()
    endforeach()
  endforeach()
  list(JOIN suites ", " asked)
  if(NOT asked)
    set(asked "no suite")
  else()
    message(STATUS "musl: looking for musl's source in ${named}'s archive: ${asked}")
  endif()

  if(NOT versions)
    if(unreached OR NOT suites)
      set(why "${unreached}")
      if(NOT why)
        set(why "no suite of the system's apt sources names ${named} as its origin")
      endif()
      list(JOIN tried "; " tried)
      string(CONCAT using "musl: could not check ${named}'s archive for a newer musl than the fetched "
        "${cached_version} (${why}): using ${cached_folder}")
      string(CONCAT stop "apt-get could not reach the source archive of ${named} among ${tried}, so musl's source "
        "cannot be fetched (${why}). Check the network or the proxy, or ${advice}.")
      musl_fetch_end(STATUS "${using}" "${stop}")
    endif()
    string(CONCAT using "musl: ${named}'s archive (${asked}) lists no musl source now: using the fetched "
      "${cached_version}, ${cached_folder}")
    string(CONCAT stop "The source archive of ${named} (${asked}) lists no musl source package. Add to apt's "
      "sources an archive whose source packages include musl, or ${advice}.")
    musl_fetch_end(STATUS "${using}" "${stop}")
  endif()
  musl_fetch_order(ordered ${versions})

  set(skipped "")
  foreach(version IN LISTS ordered)
    set(holder "${suite_of_${version}}")
    math(EXPR at "${holder} - 1")
    list(GET suites ${at} suite)
    if(cached)
      execute_process(COMMAND dpkg --compare-versions "${cached_version}" ge "${version}" RESULT_VARIABLE newer)
      if(NOT newer)
        if(skipped)
          list(JOIN skipped "; " skipped)
          message(WARNING "musl: using the fetched musl ${cached_version}, an older version than the archive "
            "lists, whose files it does not hold: ${skipped}.")
        elseif(unreached)
          # A suite that did not answer may hold a newer one.
          message(STATUS "musl: could not check all of ${named}'s archive for a newer musl than the fetched "
            "${cached_version} (${unreached}); none newer in the rest (${asked}): using ${cached_folder}")
        else()
          message(STATUS "musl: the fetched source, musl ${cached_version} (from ${cached_from}), is up to date: "
            "the newest that ${named}'s archive holds is ${version} (${asked}): ${cached_folder}")
        endif()
        file(REMOVE_RECURSE "${apt}")
        set(${variable} "${cached_folder}" PARENT_SCOPE)
        return()
      endif()
      message(STATUS "musl: ${suite} holds musl ${version}, newer than the fetched ${cached_version}: fetching it")
    endif()
    set(download "${apt}/download/${version}")
    file(MAKE_DIRECTORY "${download}")
    if(uid STREQUAL "0" AND NOT no_apt_user)
      execute_process(COMMAND chown _apt "${download}" OUTPUT_QUIET ERROR_QUIET)
    endif()
    message(STATUS "musl: fetching musl ${version}'s source from ${suite}")
    execute_process(COMMAND ${env} apt-get -c "${apt}/apt.conf" -o "Dir::Etc::SourceParts=${apt}/suite-${holder}"
      -q source --download-only "musl=${version}"
      WORKING_DIRECTORY "${download}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
    if(failed)
      string(REGEX MATCHALL "(^|\n)E: [^\n]+" why "${err}")
      list(TRANSFORM why REPLACE "^\n?E: " "")
      list(JOIN why ", " why)
      list(APPEND skipped "${version} (${why})")
      message(STATUS "musl: the archive lists musl ${version} but does not hold its files: ${why}")
      continue()
    endif()
    if(skipped)
      list(JOIN skipped "; " skipped)
      message(WARNING "musl: using musl ${version}, an older version than the archive lists, whose "
        "files it does not hold: ${skipped}.")
    endif()
    string(REGEX REPLACE "^[0-9]+:" "" file_version "${version}")
    set(folder "${cache}/source/musl-${version}")
    file(REMOVE_RECURSE "${folder}" "${folder}.tmp" "${folder}.fetched")
    file(MAKE_DIRECTORY "${folder}.tmp")
    # Unpacked one level down, since dpkg-source leaves a copy of the upstream tarball beside
    # what it unpacks. apt-get checked every file against the signed index, so dpkg-source
    # need not.
    execute_process(COMMAND ${env} dpkg-source --no-check -x "${download}/musl_${file_version}.dsc"
      "${folder}.tmp/musl" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
    if(failed)
      file(REMOVE_RECURSE "${apt}" "${folder}.tmp")
      message(FATAL_ERROR "dpkg-source could not unpack musl ${version} (${failed}): ${out}${err}")
    endif()
    file(RENAME "${folder}.tmp/musl" "${folder}")
    file(REMOVE_RECURSE "${folder}.tmp" "${apt}")
    # Last: a folder without its mark is not finished.
    file(WRITE "${folder}.fetched" "musl ${version} from ${suite}\n")
    # Only the newest is kept (and the package lists that earlier versions kept go too).
    file(GLOB others LIST_DIRECTORIES true "${cache}/source/*")
    list(REMOVE_ITEM others "${folder}" "${folder}.fetched")
    if(others)
      file(REMOVE_RECURSE ${others})
    endif()
    message(STATUS "musl: fetched musl ${version} from ${named}'s archive, ${suite}, into ${folder}")
    set(${variable} "${folder}" PARENT_SCOPE)
    return()
  endforeach()
  list(JOIN skipped "; " skipped)
  string(CONCAT using "musl: could not fetch a newer musl than the fetched ${cached_version}: ${skipped}. Using "
    "${cached_folder}.")
  string(CONCAT stop "apt-get could fetch no musl source from ${named}'s archive (${asked}): ${skipped}. Check the "
    "network or the proxy, or ${advice}.")
  musl_fetch_end(WARNING "${using}" "${stop}")
endfunction()

cmake_policy(POP)
