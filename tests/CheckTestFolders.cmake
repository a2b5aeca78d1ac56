# Guards the folders that the suites must leave alone, run by CTest around them as a fixture:
#   cmake -DMODE=record|check -DSNAPSHOT=FILE -DHOME_DIR=FOLDER "-DDIRS=FOLDER;..." -P CheckTestFolders.cmake
#
# A korvel-stamp or window started from a build folder keeps its configuration file (korvel.INI) and
# its journals (korvel-journal) beside its executable, and an installed one in the user's folders. A
# suite that runs one that way shares those with every suite running beside it (ctest -j) and with
# the developer's own runs: an undo or a prune of one then sees or removes another's runs. Each suite
# gives its runs folders of its own instead, and runs with HOME at HOME_DIR, a scratch folder.
#
# "record" empties HOME_DIR and notes the configuration files and journals found in DIRS before the
# suites run; "check", after the last of them, fails when any of these changed or HOME_DIR holds a
# KoRvel folder, naming them, and otherwise removes HOME_DIR. A developer's own files there stay as
# they are: only a change made while the suites ran counts.

cmake_minimum_required(VERSION 3.25)

foreach(variable MODE SNAPSHOT HOME_DIR DIRS)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "CheckTestFolders.cmake needs -D${variable}=...")
    endif()
endforeach()

# One line for each configuration file and journal (path, size, hash), and each journal folder.
function(describe_folders out)
    set(lines)
    foreach(dir IN LISTS DIRS)
        file(GLOB files LIST_DIRECTORIES false "${dir}/*.INI" "${dir}/korvel-journal/*")
        list(SORT files)
        if(IS_DIRECTORY "${dir}/korvel-journal")
            list(APPEND lines "${dir}/korvel-journal/ (folder)")
        endif()
        foreach(file IN LISTS files)
            file(SIZE "${file}" size)
            file(SHA256 "${file}" hash)
            list(APPEND lines "${file} (${size} bytes, ${hash})")
        endforeach()
    endforeach()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

describe_folders(now)
if(MODE STREQUAL "record")
    file(REMOVE_RECURSE "${HOME_DIR}")
    file(MAKE_DIRECTORY "${HOME_DIR}")
    file(WRITE "${SNAPSHOT}" "${now}")
    return()
endif()
if(NOT MODE STREQUAL "check")
    message(FATAL_ERROR "MODE is record or check, not '${MODE}'")
endif()

file(READ "${SNAPSHOT}" before)
set(problems)
foreach(line IN LISTS now)
    if(NOT line IN_LIST before)
        list(APPEND problems "  written: ${line}")
    endif()
endforeach()
foreach(line IN LISTS before)
    if(NOT line IN_LIST now)
        list(APPEND problems "  changed or removed: ${line}")
    endif()
endforeach()
foreach(folder .config/korvel .local/state/korvel)
    if(EXISTS "${HOME_DIR}/${folder}")
        list(APPEND problems "  written: ${HOME_DIR}/${folder}")
    endif()
endforeach()
if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "While the suites ran, something wrote where a korvel-stamp or window of the "
        "build or of the user keeps its configuration or journals:\n${text}\n"
        "A suite must run them with folders of its own: testsupport::stampBinary(), stampCommand(), "
        "WindowTestFolder, or a copy of the program in the test's folder.")
endif()
file(REMOVE_RECURSE "${HOME_DIR}")
