# cmake -DFILE=<path> -P checksum.cmake: prints the file's SHA-256 and writes it
# beside the file in sha256sum's form, for a vendor to publish.
file(SHA256 "${FILE}" hash)
get_filename_component(name "${FILE}" NAME)
file(WRITE "${FILE}.sha256" "${hash}  ${name}\n")
message("${name} SHA-256: ${hash}")
