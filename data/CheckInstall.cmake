# Installs the build into PREFIX and checks that every file lands where the desktop looks for it.
# Run by CTest: cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(expected
    bin/zelmora
    share/applications/zelmora.desktop
    share/metainfo/zelmora.metainfo.xml
    share/icons/hicolor/scalable/apps/zelmora.svg
    share/icons/hicolor/16x16/apps/zelmora.png
    share/icons/hicolor/32x32/apps/zelmora.png
    share/icons/hicolor/48x48/apps/zelmora.png
    share/man/man1/zelmora.1.gz
    share/doc/zelmora/copyright
    share/doc/zelmora/changelog.gz)
foreach(f ${expected})
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The entry starts the installed program by name, with the file or folder a file manager hands it,
# and shows the installed icon.
file(STRINGS ${PREFIX}/share/applications/zelmora.desktop entry)
foreach(line "Exec=zelmora %f" "Icon=zelmora")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
