# The load cases' own parts of the GIMP 3 host tests: their support
# functions, and a session that watches every call into exiv2.
target_sources(test-jxr3-driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host3_load_support.cpp)
# The sandbox's filter needs no-new-privs first without root.
string(APPEND JXR_HOST3_UNPRIVILEGED_CASES ":Load3Sandbox.*")

# Preloaded into the whole host session: which files and buffers exiv2 is
# given, and by which process.
add_library(jxr_exiv2_watch MODULE ${CMAKE_CURRENT_SOURCE_DIR}/host3_load_exiv2_watch.c)
target_link_libraries(jxr_exiv2_watch PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(jxr_exiv2_watch PROPERTIES PREFIX "")

add_test(NAME host3.session.exiv2watch
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/host3_load_exiv2_session.sh
                 $<TARGET_FILE:jxr_exiv2_watch> ${CMAKE_CURRENT_BINARY_DIR}/exiv2watch.log
                 ${JXR_HOST3_RESULTS}/exiv2watch --
                 ${JXR_HOST3_PLUGIN_ARGS} --driver $<TARGET_FILE:test-jxr3-driver>)
set_tests_properties(host3.session.exiv2watch PROPERTIES LABELS host3 TIMEOUT 600)
