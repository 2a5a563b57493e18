# Program-level tests of zelva's command line, start menu and exit codes (cases in cli.sh).
foreach(case help unknown_flag missing_file_name start_menu start_menu_files quick_start_without_file
        flags_end_at_the_first_configuration_line refused_lines quick_start_goes_to_hardware
        fatal_info_action log_question
        configuration_sources_refused bios_without_reset_vector rom_images_refused configuration_errors)
  add_test(NAME cli.${case} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli.sh $<TARGET_FILE:zelva> ${case})
  set_tests_properties(cli.${case} PROPERTIES TIMEOUT 120 LABELS cli)
endforeach()
