# Authenticode signing of the uninstaller (before it is packed) and of setup.exe
# (after linking), each verified in the build. The certificate's password is
# read from the environment at build time, never from the cache.
set(SigningCertificate "" CACHE FILEPATH
    "A PKCS#12 file with the code-signing certificate, its key and chain; empty: no signing. Its password comes from the environment variable QCI_SIGNING_PASSWORD")
set(SigningTimestampUrl "" CACHE STRING
    "An RFC 3161 time-stamping service (http:// or https://) that countersigns the signatures; empty: none, nothing is fetched")
set(QCI_SIGN "")

if(DEFINED CACHE{QCI_SIGNING_PASSWORD})
  unset(QCI_SIGNING_PASSWORD CACHE)
  qci_refuse("QCI_SIGNING_PASSWORD is read from the environment of the build only; it has been removed from the cache. Set it in the environment instead of with -D.")
endif()
if(NOT SigningCertificate STREQUAL "")
  get_filename_component(QCI_SIGNING_CERTIFICATE "${SigningCertificate}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  if(NOT EXISTS "${QCI_SIGNING_CERTIFICATE}" OR IS_DIRECTORY "${QCI_SIGNING_CERTIFICATE}")
    qci_refuse("the signing certificate '${QCI_SIGNING_CERTIFICATE}' (SigningCertificate) is not found. An empty value (-DSigningCertificate=) builds without signing.")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QCI_SIGNING_CERTIFICATE}")
  foreach(program osslsigncode openssl)
    find_program(QCI_${program} ${program})
    if(NOT QCI_${program})
      qci_refuse("signing needs ${program}, which is not installed (scripts/setup-deps.sh installs it)")
    endif()
  endforeach()
  # QCI_SIGN is a list: a semicolon of an address (a path parameter, a query
  # separator) would split it into two arguments. It comes back in the command.
  string(REPLACE ";" "$<SEMICOLON>" home "${ProductHomePage}")
  set(QCI_SIGN "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tools/sign_executable.py"
      --certificate "${QCI_SIGNING_CERTIFICATE}" --name "Veridane Screensaver" --url "${home}")
  if(NOT SigningTimestampUrl STREQUAL "")
    if(NOT SigningTimestampUrl MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://[!-~]+$")
      qci_refuse("SigningTimestampUrl must be an http:// or https:// address of printable ASCII characters without spaces: '${SigningTimestampUrl}'")
    endif()
    string(REPLACE ";" "$<SEMICOLON>" timestamp "${SigningTimestampUrl}")
    list(APPEND QCI_SIGN --timestamp "${timestamp}")
  endif()
endif()
