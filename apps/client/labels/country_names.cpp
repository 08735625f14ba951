/*
 * Looks up a country or region name by code in a fixed table of rows. Each row holds one code and
 * its names in Chinese, Spanish and English, and the Language value picks the column. The search
 * is a linear scan that stops at the first exact match. Names are stored as UTF-8 views and become
 * a QString only on a hit.
 */
#include "apps/client/labels/country_names.h"

#include <array>
#include <string_view>

namespace orvanel {

namespace {

// The code is UTF-16 so that it compares directly with a QStringView; the names are UTF-8
// literals.
struct CountryNames {
    std::u16string_view code;
    std::string_view chinese;
    std::string_view spanish;
    std::string_view english;
};

// clang-format off
constexpr std::array<CountryNames, 28> kCountries{{
    {u"AE", "阿联酋", "Emiratos Árabes Unidos", "United Arab Emirates"},
    {u"AU", "澳大利亚", "Australia", "Australia"},
    {u"BR", "巴西", "Brasil", "Brazil"},
    {u"CA", "加拿大", "Canadá", "Canada"},
    {u"CH", "瑞士", "Suiza", "Switzerland"},
    {u"DE", "德国", "Alemania", "Germany"},
    {u"ES", "西班牙", "España", "Spain"},
    {u"FR", "法国", "Francia", "France"},
    {u"GB", "英国", "Reino Unido", "United Kingdom"},
    {u"HK", "香港（中国）", "Hong Kong (China)", "Hong Kong (China)"},
    {u"ID", "印度尼西亚", "Indonesia", "Indonesia"},
    {u"IN", "印度", "India", "India"},
    {u"IT", "意大利", "Italia", "Italy"},
    {u"JP", "日本", "Japón", "Japan"},
    {u"KR", "韩国", "Corea del Sur", "South Korea"},
    {u"MO", "澳门（中国）", "Macao (China)", "Macao (China)"},
    {u"MX", "墨西哥", "México", "Mexico"},
    {u"MY", "马来西亚", "Malasia", "Malaysia"},
    {u"NL", "荷兰", "Países Bajos", "Netherlands"},
    {u"PH", "菲律宾", "Filipinas", "Philippines"},
    {u"RU", "俄罗斯", "Rusia", "Russia"},
    {u"SG", "新加坡", "Singapur", "Singapore"},
    {u"TH", "泰国", "Tailandia", "Thailand"},
    {u"TR", "土耳其", "Turquía", "Türkiye"},
    {u"TW", "台湾（中国）", "Taiwán (China)", "Taiwan (China)"},
    {u"UK", "英国", "Reino Unido", "United Kingdom"},
    {u"US", "美国", "Estados Unidos", "United States"},
    {u"VN", "越南", "Vietnam", "Vietnam"},
}};
// clang-format on

}  // namespace

// The comparison is exact and case-sensitive, so "gb" or " GB" misses; callers normalize the code
// first.
std::optional<QString> countryName(Language language, QStringView code) {
    for (const CountryNames& row : kCountries) {
        if (QStringView(row.code) != code) continue;
        // Any language other than zh or es falls back to English. For example,
        // countryName(Language::es, u"DE") yields "Alemania".
        const std::string_view name = language == Language::zh   ? row.chinese
                                      : language == Language::es ? row.spanish
                                                                 : row.english;
        // Converts with the view's explicit length instead of relying on a terminator.
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    // Returns nothing for an unknown code, leaving the fallback to the caller.
    return std::nullopt;
}

}  // namespace orvanel
