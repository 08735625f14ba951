#pragma once

#include <QObject>

// The identities of the messages the user sees. Two messages may share an English text
// (the power button's and the tray's "Disconnect") and still differ in another language,
// so a message is found by its id, never by its text.
//
// The ids live in a namespace of their own so that the screens can register it as the
// QML enumeration `MessageId`. QML reads enumerators only when they begin with an upper
// case letter, hence UpperCamelCase.
namespace orvanel::l10n {
Q_NAMESPACE

enum class MessageId : int {
    // Product name
    ProductName,

    // Connection status
    StatusDisconnected,
    StatusConnecting,
    StatusConnected,
    StatusDisconnecting,
    StatusFailed,

    // Main screen shell and navigation
    Connect,
    InviteAndEarn,
    Announcements,
    MyAccount,
    Language,
    FollowSystem,
    OnlineSupport,
    RefreshNodesAndTraffic,
    Refreshing,
    SwitchToLightTheme,
    SwitchToDarkTheme,

    // Login screen
    LogIn,
    LoggingIn,
    LoginSubtitle,
    Email,
    Password,
    CreateAccount,
    LoginVersionHint,  // argument: the version
    LoginEntryUnavailable,
    GoToDownloadPage,

    // Login errors
    LoginErrorInvalidCredentials,
    LoginErrorAuthenticationFailed,
    LoginErrorRateLimited,
    LoginErrorAccountDisabled,
    LoginErrorConfigurationUnavailable,
    LoginErrorInformationUnavailable,
    LoginErrorServiceUnavailable,

    // Page-load failures
    LoadingTimedOut,
    UnableToLoad,
    PageTimedOutBody,
    PageUnavailableBody,
    SupportLink,
    Reload,

    // Core failure dialog
    SystemProxyFailedTitle,
    ProxyPortInUseTitle,
    DisconnectFailedTitle,
    CoreStartFailedTitle,
    SystemProxyFailedBody,
    ProxyPortInUseBody,
    DisconnectFailedBody,
    CoreStartFailedBody,
    Repair,
    RepairAndRetry,
    RestartCore,
    Close,

    // Client update dialog
    UpdateAvailable,
    UpdateAvailableBody,  // argument: the version
    RemindMeLater,
    UpdateNow,

    // Short notices
    ModeSwitchFailed,
    LineSwitchFailed,
    SupportLinkCopied,
    DiagnosticsCopied,
    InviteLinkCopied,
    CopyFailed,

    // Connect page, selectors, dashboard and connection notices
    ConnectNow,
    Disconnect,
    SystemProxy,
    TunMode,
    RuleMode,
    GlobalMode,
    SelectLine,
    TestLatency,
    TimedOut,
    NotTested,
    TunPermissionText,
    LineCount,  // argument: the count
    SwitchingLine,
    LatencyProgress,  // arguments: lines measured so far, lines
    TestingLatency,
    DisconnectBeforeTesting,
    LatencyTestNote,
    CheckingConnectionStatus,
    NetworkUnavailableReconnecting,
    NetworkRestoredRecovering,
    ConnectionNeedsRepair,
    TrafficRemaining,
    TrafficUsed,
    Expires,
    NoExpiry,
    Expired,
    RenewUpgrade,
    PrepareTunConnection,
    Cancel,
    ContinueAndAuthorize,

    // Announcements
    NoAnnouncements,
    OpenLink,

    // Contact fallback dialog
    CrispSupport,
    ContactFallbackText,
    CopySupportLink,

    // Invitation page and partner dialog
    JoinProduct,
    PartnerText,
    PartnerTermsNote,
    GenerateInviteCode,
    GenerateInviteCodeHint,
    LoadingInviteCode,
    InviteLink,
    CopyInviteLink,
    Withdraw,
    PartnerProgram,
    InvitedUsers,
    CommissionRate,
    CommissionAmount,
    ContactUs,

    // My account page, settings, TUN card and the inactive plan card
    NoActivePlanHeading,
    RenewalPendingHint,
    PlanPageHint,
    PurchasePlan,
    VisitOfficialWebsite,
    PurchaseCompleteRefresh,
    PlanTraffic,
    NoActivePlan,
    OpenCrispSupportChat,
    ViewCrispSupportLink,
    Website,
    CopyLogs,
    CopyDiagnosticLogs,
    LogOut,
    LoggingOut,
    TunOnStatus,
    TunOffStatus,
    TunExplanation,
    EnableTunMode,
    EnableTunNote,

    // TUN help dialog
    TunHelpText,
    TunHelpNote,

    // Renewal dialog
    OpeningPage,
    ConnectingToPortal,
    RefreshingAccountData,
    RenewalComplete,
    RenewalCompleteText,
    Confirm,

    // Tray menu
    OpenApp,
    QuitApp,
    TrayDisconnect,
};
Q_ENUM_NS(MessageId)

inline constexpr int kMessageCount = static_cast<int>(MessageId::TrayDisconnect) + 1;

}  // namespace orvanel::l10n

namespace orvanel {
using l10n::MessageId;
}  // namespace orvanel
