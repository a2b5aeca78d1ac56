# The suites of a Windows build, run under Wine through CTest's emulator (cmake/Windows.cmake).
# "core" suites pass there whole. "windows-gaps" suites hold cases that make their fixtures the
# POSIX way (mode bits, symbolic links, unreadable files, a second process): they build and run
# (ctest -L windows-gaps), and their failing cases are what Windows or Wine does otherwise.
korvel_add_test(TestWindows1252 TestWindows1252.cpp LABEL core)
korvel_add_test(TestMessageTemplate TestMessageTemplate.cpp LABEL core)
korvel_add_test(TestConfigurationFile TestConfigurationFile.cpp LABEL core)
korvel_add_test(TestStartRequest TestStartRequest.cpp LABEL core)
korvel_add_test(TestTextFile TestTextFile.cpp LABEL windows-gaps)
korvel_add_test(TestNotesSession TestNotesSession.cpp LABEL windows-gaps)
korvel_add_test(TestIniFile TestIniFile.cpp LABEL windows-gaps)
korvel_add_test(TestPatchFile TestPatchFile.cpp LABEL windows-gaps SLOW)
korvel_add_test(TestKorvelStamp TestKorvelStamp.cpp LABEL windows-gaps SLOW LIBS korvel_cli)
add_dependencies(TestKorvelStamp korvel-stamp)
target_compile_definitions(TestKorvelStamp PRIVATE KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
