# Each payload file becomes one zlib stream, embedded as resource DATA <id>.
set(QCI_PAYLOAD_STREAMS "")
set(QCI_PAYLOAD_COMPRESSOR zopfli CACHE STRING "How the payload streams are made: zopfli (smaller) or zlib (level 9)")
set_property(CACHE QCI_PAYLOAD_COMPRESSOR PROPERTY STRINGS zopfli zlib)
set(QCI_PACK "${CMAKE_SOURCE_DIR}/tools/pack_payload.py")

# qci_pack_payload(ID SETTING KIND DEFAULT_TARGET [SIGNED]): the file that SETTING
# names, or when it is empty the sample that DEFAULT_TARGET builds. KIND is
# program or library. A named file is checked now and again whenever it changes:
# it is an input of the configuration, so a file deleted or changed later is
# refused by the same check, with the same message, before anything is built.
# SIGNED: with a signing certificate, a signed copy is packed, never the file itself.
function(qci_pack_payload id setting kind default_target)
  set(input "${${setting}}")
  if(input STREQUAL "")
    set(input "$<TARGET_FILE:${default_target}>")
    set(depends ${default_target})
    get_target_property(name ${default_target} OUTPUT_NAME)
    get_target_property(suffix ${default_target} SUFFIX)
    if(NOT suffix)
      set(suffix "${CMAKE_EXECUTABLE_SUFFIX}")
      if(kind STREQUAL "library")  # quoted: a variable "library" may be set (a foreach leaves one)
        set(suffix "${CMAKE_SHARED_LIBRARY_SUFFIX}")
      endif()
    endif()
    set(name "${name}${suffix} (the sample)")
  else()
    get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    execute_process(
      COMMAND "${Python3_EXECUTABLE}" "${QCI_PACK}" --kind ${kind} --setting ${setting} "${input}"
      RESULT_VARIABLE refused ERROR_VARIABLE reason)
    if(refused)
      string(REGEX REPLACE "^error: " "" reason "${reason}")
      qci_refuse("${reason}An empty value (-D${setting}=) returns to the sample payload.")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
    set(depends "${input}")
    get_filename_component(name "${input}" NAME)
  endif()
  set(stream "${QCI_GENERATED}/payload${id}.z")
  if(ARGV4 STREQUAL SIGNED AND QCI_SIGN)
    set(signed "${QCI_GENERATED}/payload${id}-signed.exe")
    add_custom_command(
      OUTPUT "${signed}"
      COMMAND ${QCI_SIGN} ${QCI_REMOVE_SETUP} --remove "${stream}" "${input}" "${signed}"
      DEPENDS ${depends} "${QCI_SIGNING_CERTIFICATE}" "${CMAKE_SOURCE_DIR}/tools/sign_executable.py"
      COMMENT "Signing payload ${id}: ${name}"
      VERBATIM)
    set(input "${signed}")
    set(depends "${signed}")
    set(name "${name}, signed")
  endif()
  add_custom_command(
    OUTPUT "${stream}"
    COMMAND "${Python3_EXECUTABLE}" "${QCI_PACK}" --compressor ${QCI_PAYLOAD_COMPRESSOR} --kind ${kind}
            --setting ${setting} ${QCI_REMOVE_SETUP} "${input}" "${stream}"
    DEPENDS ${depends} "${QCI_PACK}"
    COMMENT "Packing payload ${id}: ${name}"
    VERBATIM)
  set(QCI_PAYLOAD_STREAM${id} "${stream}" PARENT_SCOPE)
  set(QCI_PAYLOAD_INPUT${id} "${input}" PARENT_SCOPE)
  set(QCI_PAYLOAD_STREAMS ${QCI_PAYLOAD_STREAMS} "${stream}" PARENT_SCOPE)
endfunction()
