# fakeodbc_use(<test-target>): lets a test load the fake driver manager.
# Defines FAKEODBC_LIBRARY_PATH and FAKEODBC_INCOMPLETE_LIBRARY_PATH (paths of
# the built libraries) and builds them first. The generator expressions and
# dependencies resolve at generate time, so the test's folder may be
# processed before tests/fakeodbc.
function(fakeodbc_use target)
  target_compile_definitions(${target} PRIVATE
    FAKEODBC_LIBRARY_PATH="$<TARGET_FILE:fakeodbc>"
    FAKEODBC_INCOMPLETE_LIBRARY_PATH="$<TARGET_FILE:fakeodbc_incomplete>")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src
                                               ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${target} fakeodbc fakeodbc_incomplete)
endfunction()
