# Checks the shape of the product DLL: 32-bit, no exports, only system DLLs
# imported, and the real hook engine inside (its thread snapshot, suspension,
# context and code patching calls; the 64-bit build swaps table slots instead
# and has none of them). Run with -DDLL=<path> -DOBJDUMP=<objdump>.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "not a 32-bit x86 image")
endif()
if(dump MATCHES "\\[Ordinal/Name Pointer\\] Table")
  message(FATAL_ERROR "the DLL exports names")
endif()

set(allowed kernel32.dll user32.dll gdi32.dll winmm.dll msacm32.dll d3d9.dll d3dx9_43.dll msvcrt.dll advapi32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
foreach(entry ${names})
  string(REPLACE "DLL Name: " "" name "${entry}")
  string(TOLOWER "${name}" name)
  if(NOT name IN_LIST allowed)
    message(FATAL_ERROR "imports a DLL that is not a system DLL: ${name}")
  endif()
endforeach()

foreach(call CreateToolhelp32Snapshot Thread32First Thread32Next OpenThread SuspendThread ResumeThread
             GetThreadContext SetThreadContext VirtualProtect FlushInstructionCache VirtualQuery VirtualAlloc
             HeapCreate GetModuleHandleExA DisableThreadLibraryCalls CreateThread)
  if(NOT dump MATCHES "[ \t]${call}\n")
    message(FATAL_ERROR "the hook engine's call ${call} is not imported: the real engine is missing")
  endif()
endforeach()
message(STATUS "Pulsewick.dll: pei-i386, no exports, imports ${names}")
