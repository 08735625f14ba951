# Writes the TUN service's pins for a test build: the digests of the built stand-in core and
# of a placeholder Wintun library that this script writes beside it when it is missing.
# Arguments: CORE, WINTUN, TEMPLATE, OUTPUT.
if(NOT EXISTS "${WINTUN}")
  file(WRITE "${WINTUN}" "placeholder Wintun library of a test build\n")
endif()
file(SHA256 "${CORE}" PINNED_CORE)
file(SHA256 "${WINTUN}" PINNED_WINTUN)
configure_file("${TEMPLATE}" "${OUTPUT}.new" @ONLY)
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
