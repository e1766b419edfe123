# Each payload file becomes one zlib stream, embedded as resource DATA <id>.
set(QCI_PAYLOAD_LIMIT 2097152)
set(QCI_PAYLOAD_STREAMS "")
set(QCI_PAYLOAD_COMPRESSOR zopfli CACHE STRING "How the payload streams are made: zopfli (smaller) or zlib (level 9)")
set_property(CACHE QCI_PAYLOAD_COMPRESSOR PROPERTY STRINGS zopfli zlib)

# qci_pack_payload(ID SETTING DEFAULT_TARGET): the file that SETTING names, or
# when it is empty the sample program that DEFAULT_TARGET builds.
function(qci_pack_payload id setting default_target)
  set(input "${${setting}}")
  if(input STREQUAL "")
    set(input "$<TARGET_FILE:${default_target}>")
    set(depends ${default_target})
  else()
    get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    set(depends "${input}")
    # Checked here for an early, clear message; the pack step checks again at build time.
    if(NOT EXISTS "${input}" OR IS_DIRECTORY "${input}")
      message(FATAL_ERROR "payload '${input}' (${setting}): file not found")
    endif()
    file(SIZE "${input}" size)
    if(size GREATER QCI_PAYLOAD_LIMIT)
      message(FATAL_ERROR "payload '${input}' (${setting}): ${size} bytes, larger than ${QCI_PAYLOAD_LIMIT}; the installer could not unpack it")
    endif()
  endif()
  set(stream "${QCI_GENERATED}/payload${id}.z")
  add_custom_command(
    OUTPUT "${stream}"
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tools/pack_payload.py" --compressor ${QCI_PAYLOAD_COMPRESSOR}
            "${input}" "${stream}"
    DEPENDS ${depends} "${CMAKE_SOURCE_DIR}/tools/pack_payload.py"
    COMMENT "Packing payload ${id}: ${input}"
    VERBATIM)
  set(QCI_PAYLOAD_STREAM${id} "${stream}" PARENT_SCOPE)
  set(QCI_PAYLOAD_INPUT${id} "${input}" PARENT_SCOPE)
  set(QCI_PAYLOAD_STREAMS ${QCI_PAYLOAD_STREAMS} "${stream}" PARENT_SCOPE)
endfunction()
