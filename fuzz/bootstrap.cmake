orvanel_fuzzer(fuzz_manifest_envelope
  SOURCES manifest_envelope_fuzz.cpp
  LIBS bootstrap manifest_signing)
orvanel_fuzzer(fuzz_control_plane_state
  SOURCES control_plane_state_fuzz.cpp
  LIBS bootstrap)
