#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_core/model.h"

namespace orvanel {

// The plain text of a notice's HTML: style, script and comments removed, line-break and
// paragraph-end tags as line breaks, other tags removed, then "&nbsp;", "&amp;", "&lt;"
// and "&gt;" replaced one after another (so "&amp;lt;" ends up as "<"), indentation after
// line breaks removed, runs of three or more line breaks made two, and trimmed.
std::string htmlToPlainText(std::string_view html);

// The https links of a notice, without repeats: anchors first (titled with their text,
// else the host), then bare "https://" addresses in the text (titled with the host).
std::vector<AnnouncementLink> extractNoticeLinks(std::string_view html);

}  // namespace orvanel
