# SPDX-License-Identifier: GPL-3.0-or-later
# Turns the driver's --gtest_list_tests output into one ctest case per host
# case; each reads the result file its session left. The suite name's prefix
# picks the session, as the session filters in CMakeLists.txt do: PREFIXES
# holds PREFIX=SESSION pairs, the other suites are the headless session's.
# Cases of a session this build does not have (SESSIONS) are left out. Lists
# are separated by colons.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${DRIVER} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the GIMP 3 host cases failed: ${rc}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE ":" ";" unprivileged_patterns "${UNPRIVILEGED}")
string(REPLACE ":" ";" sessions "${SESSIONS}")
string(REPLACE ":" ";" prefixes "${PREFIXES}")
set(out "")
set(suite "")

# Appends the ctest case `test` that reads `result` of `session`.
macro(add_case test session result labels)
  string(APPEND out "add_test([=[${test}]=] \"${CHECK}\" \"${result}\")\n")
  string(APPEND out "set_tests_properties([=[${test}]=] PROPERTIES FIXTURES_REQUIRED host3_${session} LABELS \"${labels}\" SKIP_RETURN_CODE 77)\n")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)")
    set(name "${CMAKE_MATCH_1}")
    set(full "${suite}.${name}")
    string(REPLACE "/" "_" file "${full}")
    # The longest prefix that the suite's name starts with.
    set(session headless)
    set(matched "")
    foreach(entry IN LISTS prefixes)
      string(REGEX REPLACE "=.*" "" prefix "${entry}")
      string(FIND "${suite}" "${prefix}" at)
      string(LENGTH "${prefix}" length)
      string(LENGTH "${matched}" matched_length)
      if(at EQUAL 0 AND length GREATER matched_length)
        string(REGEX REPLACE ".*=" "" session "${entry}")
        set(matched "${prefix}")
      endif()
    endforeach()
    if(NOT session IN_LIST sessions)
      continue()
    endif()
    set(labels host3)
    if(session MATCHES "^valgrind")
      set(labels "host3;valgrind")
    endif()
    add_case("host3.${full}" ${session} "${RESULTS}/${session}/${file}.result" "${labels}")
    # UNPRIVILEGED: a gtest filter of simple patterns (a trailing * at most).
    foreach(pattern IN LISTS unprivileged_patterns)
      string(REGEX REPLACE "\\*$" "" prefix "${pattern}")
      string(FIND "${full}" "${prefix}" at)
      if(at EQUAL 0 AND (pattern MATCHES "\\*$" OR full STREQUAL pattern))
        add_case("host3.unprivileged.${full}" unprivileged
                 "${RESULTS}/unprivileged/${file}.result" host3)
        break()
      endif()
    endforeach()
  endif()
endforeach()
file(WRITE ${OUTPUT} "${out}")
