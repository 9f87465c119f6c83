# The processor's own tests and the tests that host the built plug-in binaries,
# in one JUCE program so the JUCE modules compile once for testing.
file(GLOB NYVEL_PLUGIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/plugin/*.cpp)

juce_add_console_app(nyvel_plugin_tests PRODUCT_NAME "nyvel_plugin_tests")
target_sources(nyvel_plugin_tests PRIVATE
  ${NYVEL_PLUGIN_TEST_SOURCES} ${NYVEL_PLUGIN_SOURCES} ${NYVEL_TEST_SUPPORT_SOURCES})
target_include_directories(nyvel_plugin_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(nyvel_plugin_tests PRIVATE
  ${NYVEL_JUCE_DEFINITIONS}
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1
  NYVEL_VST3_BUNDLE="$<TARGET_GENEX_EVAL:NyvelVeltrin_VST3,$<TARGET_PROPERTY:NyvelVeltrin_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
  NYVEL_LV2_BUNDLE="$<TARGET_GENEX_EVAL:NyvelVeltrin_LV2,$<TARGET_PROPERTY:NyvelVeltrin_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
  NYVEL_LV2_URI="${NYVEL_LV2_URI}")
target_link_libraries(nyvel_plugin_tests PRIVATE
  nyvel_core ${NYVEL_JUCE_MODULES}
  GTest::gtest GTest::gmock
  juce::juce_recommended_config_flags)
# The host tests load the built bundles.
add_dependencies(nyvel_plugin_tests NyvelVeltrin_VST3 NyvelVeltrin_LV2)
gtest_discover_tests(nyvel_plugin_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 900)
