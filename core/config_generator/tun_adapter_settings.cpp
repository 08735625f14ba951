/*
 * Completes a TUN document by adding the adapter settings to its first inbound's "settings". Each
 * two-element constant list is turned into a JSON array of strings.
 */
#include "core/config_generator/tun_adapter_settings.h"

#include <array>
#include <string>
#include <string_view>

#include "core/config_generator/xray_contract.h"

namespace orvanel {
namespace {

OrderedJson stringList(const std::array<std::string_view, 2>& items) {
    OrderedJson list = OrderedJson::array();
    for (const auto item : items) list.push_back(std::string(item));
    return list;
}

}  // namespace

void appendTunAdapterSettings(OrderedJson& tunDocument) {
    // `at` throws if the document has no "inbounds", no first inbound or no "settings", so this
    // must run on a document the TUN writer built.
    OrderedJson& settings = tunDocument.at("inbounds").at(0).at("settings");
    // Members are appended in assignment order, which fixes their order in the encoded text.
    settings["desc"] = xray::kTunAdapterDesc;
    settings["gateway"] = stringList(xray::kTunAdapterGateway);
    settings["dns"] = stringList(xray::kTunAdapterDns);
    settings["autoSystemRoutingTable"] = stringList(xray::kTunAutoSystemRoutingTable);
    settings["autoOutboundsInterface"] = xray::kTunAutoOutboundsInterface;
}

}  // namespace orvanel
