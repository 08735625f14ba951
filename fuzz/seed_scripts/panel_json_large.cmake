# Writes the large seeds of fuzz_panel_json into OUT_DIR (run with cmake -P): a notice of
# about 290 KiB in the notice mode, and the same notice inside an announcement list in the
# gateway mode. Both hold ordinary anchors, bare addresses and a long run of anchors that
# never close.
if(NOT OUT_DIR)
  message(FATAL_ERROR "OUT_DIR is required")
endif()
string(ASCII 1 notice_mode)
string(ASCII 2 gateway_mode)
string(ASCII 30 separator)

string(REPEAT
  "<p>Maintenance on <b>line 3</b> tonight.<br/>Details: <a class='n' href='https://status.example/n/42?x=1&amp;y=2'>status page</a> or https://help.example/faq/42).</p><!-- note --><style>p{}</style>\\n"
  1200 ordinary)
string(REPEAT "<a href='x'" 8000 unclosed)
set(notice "${ordinary}${unclosed}<A HREF = \"https://last.example/\">last</a >")

string(REPLACE "\\n" "\n" notice_text "${notice}")
file(WRITE ${OUT_DIR}/large_notice "${notice_mode}${notice_text}")

string(REPLACE "\"" "\\\"" notice_json "${notice}")
set(announcements "{\"status\":\"success\",\"data\":[{\"id\":1,\"title\":\"T\",\"content\":\"${notice_json}\",\"created_at\":\"1700000000\"}],\"error\":null}")
set(invites "{\"status\":\"success\",\"data\":{\"codes\":[{\"code\":\"A\"}],\"stat\":[1,2,3,4,5]},\"error\":null}")
set(quick_login "{\"status\":\"success\",\"data\":\"https://p.example/#/login?verify=abc&redirect=dashboard\",\"error\":null}")
file(WRITE ${OUT_DIR}/large_announcements
  "${gateway_mode}${announcements}${separator}${invites}${separator}${quick_login}")
