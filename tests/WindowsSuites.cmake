# The suites of a Windows build, run under Wine through CTest's emulator (cmake/Windows.cmake), all
# labelled "core" and all passing there whole. Their cases whose fixtures need what Windows has not
# (mode bits, POSIX programs, signals) skip with the reason (KORVEL_POSIX_FIXTURE in TestSupport.h),
# and so do the few that Wine cannot show (symbolic links, Ctrl-Break, unpaired surrogates in names);
# README's "Build for Windows" says which.
korvel_add_test(TestWideText TestWideText.cpp LABEL core)
korvel_add_test(TestWindows1252 TestWindows1252.cpp LABEL core)
korvel_add_test(TestMessageTemplate TestMessageTemplate.cpp LABEL core)
korvel_add_test(TestConfigurationFile TestConfigurationFile.cpp LABEL core)
korvel_add_test(TestStartRequest TestStartRequest.cpp LABEL core)
korvel_add_test(TestIniFile TestIniFile.cpp LABEL core)
korvel_add_test(TestNotesSession TestNotesSession.cpp LABEL core)
korvel_add_test(TestPatchFile TestPatchFile.cpp LABEL core SLOW)
korvel_add_test(TestTextFile TestTextFile.cpp LABEL core)
korvel_add_test(TestKorvelStamp TestKorvelStamp.cpp InProcessStamp.h LABEL core SLOW LIBS korvel_cli)
# A Windows program is stopped through its console's events, which this small program raises.
add_executable(SendConsoleEvent SendConsoleEvent.cpp)
set_target_properties(SendConsoleEvent PROPERTIES AUTOMOC OFF)
target_compile_definitions(korvel_testsupport PRIVATE KORVEL_CONSOLE_EVENT_BIN="$<TARGET_FILE:SendConsoleEvent>")
add_dependencies(TestKorvelStamp korvel-stamp SendConsoleEvent)
target_compile_definitions(TestKorvelStamp PRIVATE KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The editor started through CreateProcessW, as a stand-in editor sees it: FakeEditor.exe writes down
# its command line. Linked statically, so that a copy runs from any folder.
add_executable(FakeEditor FakeEditor.cpp)
set_target_properties(FakeEditor PROPERTIES AUTOMOC OFF)
target_link_libraries(FakeEditor PRIVATE shell32)
target_link_options(FakeEditor PRIVATE -static)
korvel_add_test(TestEditorOnWindows TestEditorOnWindows.cpp LABEL core)
add_dependencies(TestEditorOnWindows FakeEditor)
target_compile_definitions(TestEditorOnWindows PRIVATE KORVEL_FAKE_EDITOR_BIN="$<TARGET_FILE:FakeEditor>")
