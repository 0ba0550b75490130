# SPDX-License-Identifier: MIT
# Where a musl built from source gets its source when no folder is named: the archive of the
# system's own apt sources, fetched with apt-get as the user.

# musl_fetch(<variable> <cache>): unpacks the newest musl source that the archive of the
# system's own apt sources lists and holds, into the cache, unless one was fetched before;
# gives its folder. apt-get runs as this user, with a source list, package lists and a download
# folder of its own in the cache, and checks everything against the archive's signatures.
function(musl_fetch variable cache)
  file(GLOB fetched LIST_DIRECTORIES true "${cache}/source/musl-*/debian/changelog")
  if(fetched)
    list(SORT fetched COMPARE NATURAL ORDER DESCENDING)
    list(GET fetched 0 folder)
    get_filename_component(folder "${folder}" DIRECTORY)
    get_filename_component(folder "${folder}" DIRECTORY)
    message(STATUS "musl: the source that was fetched before, ${folder} (remove it to fetch again)")
    set(${variable} "${folder}" PARENT_SCOPE)
    return()
  endif()

  # The system's sources, with deb-src for deb, in both of apt's formats.
  set(apt "${cache}/apt")
  file(REMOVE_RECURSE "${apt}")
  file(MAKE_DIRECTORY "${apt}/sources" "${apt}/lists/partial" "${apt}/cache/archives/partial" "${apt}/tmp"
    "${apt}/download")
  file(GLOB lists /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  file(GLOB sources /etc/apt/sources.list.d/*.sources)
  set(tried "")
  foreach(file IN LISTS lists sources)
    file(STRINGS "${file}" lines)
    set(text "")
    foreach(line IN LISTS lines)
      if(file MATCHES "\\.list$")
        if(line MATCHES "^[ \t]*deb[ \t]")
          string(REGEX REPLACE "^[ \t]*deb" "deb-src" line "${line}")
          string(APPEND text "${line}\n")
          list(APPEND tried "${line}")
        endif()
      elseif(line MATCHES "^Types:")
        set(line "Types: deb-src")
        string(APPEND text "${line}\n")
      else()
        if(line MATCHES "^(URIs|Suites):")
          list(APPEND tried "${line}")
        endif()
        string(APPEND text "${line}\n")
      endif()
    endforeach()
    get_filename_component(name "${file}" NAME)
    file(WRITE "${apt}/sources/${name}" "${text}")
  endforeach()
  file(WRITE "${apt}/sources.list" "")
  set(options
    -o "Dir::Etc::SourceList=${apt}/sources.list" -o "Dir::Etc::SourceParts=${apt}/sources"
    -o "Dir::State::Lists=${apt}/lists" -o "Dir::Cache=${apt}/cache" -o "Dir::State::status=/dev/null"
    -o "APT::Sandbox::User=root")
  set(env "${CMAKE_COMMAND}" -E env "TMPDIR=${apt}/tmp" LC_ALL=C)
  list(JOIN tried "; " tried)
  set(advice "give an unpacked musl source package with -DCROSS_MUSL_SOURCE_DIR=<folder>")
  if(NOT CROSS_MUSL STREQUAL "source")
    string(APPEND advice ", or install the target's musl-dev")
  endif()

  message(STATUS "musl: fetching Debian's musl source with apt-get from ${tried}")
  execute_process(COMMAND ${env} apt-get ${options} -q update
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  execute_process(COMMAND ${env} apt-cache ${options} showsrc --only-source musl
    OUTPUT_VARIABLE records ERROR_QUIET)
  string(REGEX MATCHALL "(^|\n)Version: [^\n]+" versions "${records}")
  list(TRANSFORM versions REPLACE "^\n?Version: " "")
  list(REMOVE_DUPLICATES versions)
  if(NOT versions)
    # apt-get update says what it could not fetch, and may exit 0 all the same.
    string(REGEX MATCHALL "(^|\n)(Err:|E:|W: Failed)[^\n]*" unreached "${out}\n${err}")
    list(TRANSFORM unreached STRIP)
    list(JOIN unreached " / " unreached)
    if(failed OR unreached)
      message(FATAL_ERROR "apt-get could not reach the source archive of ${tried}, so musl's source "
        "cannot be fetched (${unreached}). Check the network or the proxy, or ${advice}.")
    endif()
    message(FATAL_ERROR "The source archive of ${tried} lists no musl source package. Add to apt's "
      "sources an archive whose source packages include musl, or ${advice}.")
  endif()
  # Newest first, by dpkg's order.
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

  set(skipped "")
  foreach(version IN LISTS ordered)
    set(download "${apt}/download/${version}")
    file(MAKE_DIRECTORY "${download}")
    execute_process(COMMAND ${env} apt-get ${options} -q source --download-only "musl=${version}"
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
    file(REMOVE_RECURSE "${folder}" "${folder}.tmp")
    file(MAKE_DIRECTORY "${cache}/source")
    # apt-get checked every file against the signed index, so dpkg-source need not.
    musl_run("dpkg-source could not unpack musl ${version}" "${apt}/dpkg-source.log"
      ${env} dpkg-source --no-check -x "${download}/musl_${file_version}.dsc" "${folder}.tmp")
    file(RENAME "${folder}.tmp" "${folder}")
    file(REMOVE_RECURSE "${apt}")
    set(${variable} "${folder}" PARENT_SCOPE)
    return()
  endforeach()
  list(JOIN skipped "; " skipped)
  message(FATAL_ERROR "apt-get could fetch no musl source from ${tried}: ${skipped}. Check the network or the "
    "proxy, or ${advice}.")
endfunction()
