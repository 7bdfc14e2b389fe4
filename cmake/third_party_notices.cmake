# Writes THIRD-PARTY-NOTICES.txt of the Windows release: the licence notices of the runtime
# libraries that the static link puts into Tilewright.exe, each taken from the copyright file of
# the Debian package that installed the library. Run at build time:
#   cmake -DCOMPILER=<mingw-w64 g++> -DOUTPUT=<file> -P third_party_notices.cmake
# Lines end CR LF, for Notepad on Windows.
cmake_minimum_required(VERSION 3.21)

# What the static link takes in: the library (or start-up object) the compiler resolves, and what
# it is, for the reader.
set(linked
    "libstdc++.a|the GNU C++ standard library (libstdc++)"
    "libgcc.a|the GCC support library (libgcc)"
    "libgcc_eh.a|the GCC exception-handling library (libgcc_eh)"
    "libwinpthread.a|mingw-w64's POSIX threads library (winpthreads)"
    "crt2.o|mingw-w64's C runtime start-up code"
    "libmingw32.a|mingw-w64's runtime support library"
    "libmingwex.a|mingw-w64's C runtime extensions")

set(packages)
foreach(entry IN LISTS linked)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 library)
    list(GET parts 1 what)
    execute_process(COMMAND ${COMPILER} -print-file-name=${library}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "${COMPILER} does not find ${library}")
    endif()
    file(REAL_PATH "${path}" path)
    # dpkg-query -S answers "package: path" (or "package:arch: path").
    execute_process(COMMAND dpkg-query -S "${path}"
                    OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "^([^:,]+).*" "\\1" package "${owner}")
    if(NOT package IN_LIST packages)
        list(APPEND packages ${package})
        set(parts_of_${package})
    endif()
    list(APPEND parts_of_${package} "${what}")
endforeach()

set(text "Third-party notices for Tilewright.exe\n\n")
string(APPEND text "Tilewright.exe is linked statically: the following runtime libraries are part of\n"
                   "the file. Their notices follow, each as the Debian package that provided it\n"
                   "states them in its copyright file.\n")
set(copyright_files)
foreach(package IN LISTS packages)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
                    OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND text "\n- Debian package ${package} ${version}:\n")
    foreach(what IN LISTS parts_of_${package})
        string(APPEND text "    ${what}\n")
    endforeach()
    # Several packages of one source share one copyright file: it is given once.
    file(REAL_PATH /usr/share/doc/${package}/copyright copyright)
    if(NOT EXISTS "${copyright}")
        message(FATAL_ERROR "${package} has no copyright file at /usr/share/doc/${package}/copyright")
    endif()
    if(NOT copyright IN_LIST copyright_files)
        list(APPEND copyright_files "${copyright}")
    endif()
endforeach()

foreach(copyright IN LISTS copyright_files)
    file(READ "${copyright}" notice)
    string(APPEND text "\n\n==== ${copyright}\n\n${notice}")
endforeach()

string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
