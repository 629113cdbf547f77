# The site soak (a program): made once, for the benchmarks and for its small run among the tests.
if(NOT TARGET site_soak)
  add_executable(site_soak ${CMAKE_CURRENT_LIST_DIR}/site_soak.cpp ${CMAKE_CURRENT_LIST_DIR}/site_soak_desk.cpp)
  target_link_libraries(site_soak PRIVATE kvp_app kvp_test_support Qt6::Test)
  set_target_properties(site_soak PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # the tools it runs beside it
  add_dependencies(site_soak kvp-db kvp-central kvp-export kvp-mail)
endif()
