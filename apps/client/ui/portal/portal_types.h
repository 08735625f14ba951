#pragma once

namespace orvanel {

// Registers the flows of the invite hub, announcements and profile pages with Orvanel.Ui.
void registerPortalPageTypes();

}  // namespace orvanel
