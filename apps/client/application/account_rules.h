#pragma once

#include <QString>
#include <string_view>

namespace orvanel {

// A plausible e-mail address for the sign-in form: an at sign after the first character,
// at least three characters after it, and a "." somewhere after it. Positions and length
// count UTF-16 units, as the form's text does. Nothing else is tested: the panel decides.
bool isValidEmailShape(const QString& email);

// True when the candidate's version is higher than the current one. Each text is trimmed,
// lower-cased and loses one leading "v"; then up to three dot-separated numbers are read
// from its start (trailing text such as a pre-release label is ignored, a missing or
// oversized part counts as 0). A text that does not start with a number gives false.
bool isNewerVersion(std::string_view candidate, std::string_view current);

}  // namespace orvanel
