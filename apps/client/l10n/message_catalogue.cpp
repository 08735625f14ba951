/*
 * Holds every message the user sees as one compile-time table of English, Chinese and Spanish
 * texts, and hands rows out by MessageId. makeCatalogue lists the rows and kCatalogue keeps them
 * as a constant evaluated at compile time. A static_assert proves that the row at position i
 * carries id i, which is what lets messageTexts find a message by plain indexing, with no search
 * and no failure path. The table, its builder and its check sit in an unnamed namespace, so other
 * sources can reach only messageCatalogue and messageTexts. Texts holding "{}" mark argument
 * positions; both lookups return the raw texts and fill nothing in.
 */
#include "apps/client/l10n/message_catalogue.h"

#include <array>

namespace orvanel {

namespace {

// The rows name the ids unqualified; the using-declaration stays inside this function so
// that it reaches no other source compiled in the same unit.
// clang-format off
constexpr std::array<MessageTexts, l10n::kMessageCount> makeCatalogue() {
using enum MessageId;
// The outer braces initialize the std::array and the inner ones its built-in array, so each row is
// one MessageTexts in field order: id, English, Chinese, Spanish. A row with two text columns
// swapped still compiles and only shows the wrong language. Rows must stand in enum order. One row
// too many exceeds kMessageCount and fails to compile. One row missing moves every later row up a
// place and leaves the last element value-initialized with id 0 and empty texts, and isInIdOrder
// rejects both cases. A text with arguments keeps the same number of "{}" in all three columns,
// filled left to right.
return {{
    {ProductName, "Orvanel", "Orvanel", "Orvanel"},

    {StatusDisconnected, "Disconnected", "未连接", "Sin conexión"},
    {StatusConnecting, "Connecting…", "正在连接…", "Conectando…"},
    {StatusConnected, "Connected", "已连接", "Conectado"},
    {StatusDisconnecting, "Disconnecting…", "正在断开…", "Desconectando…"},
    {StatusFailed, "Connection failed", "连接失败", "Error de conexión"},

    {Connect, "Connect", "连接", "Conectar"},
    {InviteAndEarn, "Invite & Earn", "邀请推广", "Invitar y ganar"},
    {Announcements, "Announcements", "公告", "Avisos"},
    {MyAccount, "My account", "个人中心", "Mi cuenta"},
    {Language, "Language", "语言", "Idioma"},
    {FollowSystem, "Follow system", "跟随系统", "Seguir el sistema"},
    {OnlineSupport, "Online support", "在线客服", "Soporte en línea"},
    {RefreshNodesAndTraffic, "Refresh nodes and traffic", "刷新线路和流量", "Actualizar líneas y tráfico"},
    {Refreshing, "Refreshing…", "正在刷新…", "Actualizando…"},
    {SwitchToLightTheme, "Switch to light theme", "切换到浅色主题", "Cambiar al tema claro"},
    {SwitchToDarkTheme, "Switch to dark theme", "切换到深色主题", "Cambiar al tema oscuro"},

    {LogIn, "Log in", "登录", "Iniciar sesión"},
    {LoggingIn, "Logging in…", "正在登录…", "Iniciando sesión…"},
    {LoginSubtitle, "Your plan and lines load automatically after login",
     "登录后自动加载套餐和线路",
     "Tu plan y tus líneas se cargan automáticamente al iniciar sesión"},
    {Email, "Email", "邮箱", "Correo electrónico"},
    {Password, "Password", "密码", "Contraseña"},
    {CreateAccount, "Create account", "注册账号", "Crear cuenta"},
    {LoginVersionHint,
     "Version {}, previously received from the trusted backend, is newer than this app. You can update from the download page.",
     "此前从可信后端获取的版本 {} 高于当前 App 版本，可前往下载页面更新。",
     "La versión {}, recibida antes del servidor de confianza, es más reciente que esta app. Puedes actualizar desde la página de descargas."},
    {LoginEntryUnavailable,
     "The login entry may be temporarily unavailable. You can check the download page and reinstall the app.",
     "登录入口可能暂时不可用。你可以查看下载页面并重新安装 App。",
     "Es posible que el acceso no esté disponible temporalmente. Puedes consultar la página de descargas y reinstalar la app."},
    {GoToDownloadPage, "Go to download page", "前往下载页面", "Ir a la página de descargas"},

    {LoginErrorInvalidCredentials, "Enter a valid email and password", "请输入有效邮箱和密码",
     "Introduce un correo y una contraseña válidos"},
    {LoginErrorAuthenticationFailed, "Email or password is incorrect", "密码或者邮箱错误",
     "El correo o la contraseña son incorrectos"},
    {LoginErrorRateLimited, "Too many login attempts. Try again in 60 minutes", "登录尝试次数过多，请 60 分钟后再试",
     "Demasiados intentos. Inténtalo de nuevo en 60 minutos"},
    {LoginErrorAccountDisabled, "This account is unavailable. Contact support", "账号暂不可用，请联系客服",
     "Esta cuenta no está disponible. Contacta con soporte"},
    {LoginErrorConfigurationUnavailable,
     "The configuration service is temporarily unavailable. Try again later or contact support.",
     "配置服务暂时不可用，请稍后重试或联系技术支持。",
     "El servicio de configuración no está disponible temporalmente. Inténtalo más tarde o contacta con soporte."},
    {LoginErrorInformationUnavailable, "Could not load your information. Try again later", "获取信息失败，请稍后尝试",
     "No se pudo cargar la información. Inténtalo más tarde"},
    {LoginErrorServiceUnavailable, "The client service is temporarily unavailable. Try again later",
     "客户端服务暂时不可用，请稍后尝试", "El servicio no está disponible. Inténtalo más tarde"},

    {LoadingTimedOut, "Loading timed out", "加载超时", "La carga agotó el tiempo"},
    {UnableToLoad, "Unable to load", "加载失败", "No se pudo cargar"},
    {PageTimedOutBody, "The page is taking too long to open. Try again or view the support link.",
     "页面打开超时。可以重试或查看客服链接。",
     "La página tarda demasiado en abrirse. Vuelve a intentarlo o consulta el enlace de soporte."},
    {PageUnavailableBody, "The page is temporarily unavailable. Try again or view the support link.",
     "页面暂时无法打开。可以重试或查看客服链接。",
     "La página no está disponible temporalmente. Vuelve a intentarlo o consulta el enlace de soporte."},
    {SupportLink, "Support link", "客服链接", "Enlace de soporte"},
    {Reload, "Reload", "重新加载", "Volver a cargar"},

    {SystemProxyFailedTitle, "System Proxy setup failed", "系统代理设置失败", "No se pudo configurar el proxy del sistema"},
    {ProxyPortInUseTitle, "Local proxy port is in use", "本地代理端口被占用", "El puerto proxy local está ocupado"},
    {DisconnectFailedTitle, "Proxy did not close completely", "代理未能完全关闭", "El proxy no se cerró por completo"},
    {CoreStartFailedTitle, "VPN Core failed to start", "VPN 内核启动失败", "No se pudo iniciar el núcleo VPN"},
    {SystemProxyFailedBody,
     "The Core started, but Windows System Proxy could not be enabled. Your previous proxy settings were preserved or restored; repair and retry.",
     "内核已经启动，但 Windows 系统代理没有成功启用。此前的代理设置已保留或恢复，请修复后重试。",
     "El núcleo se inició, pero no se pudo activar el proxy del sistema de Windows. La configuración anterior se conservó o restauró; repara y vuelve a intentarlo."},
    {ProxyPortInUseBody,
     "Another proxy app is using a local port required by Orvanel. Close the other proxy app and retry. Orvanel will not force-quit other software.",
     "另一个代理软件正在使用 Orvanel 所需的本地端口。请先关闭其他代理软件，再重试；App 不会强行结束其他程序。",
     "Otra app de proxy está usando un puerto local necesario para Orvanel. Cierra la otra app y vuelve a intentarlo. Orvanel no cerrará otros programas por la fuerza."},
    {DisconnectFailedBody,
     "The Core stopped, but restoration of the Windows proxy settings could not be confirmed. Repair the connection to clear residual state without reconnecting.",
     "内核已停止，但 Windows 代理设置尚未确认恢复。请点击“修复连接”，App 会清理残留状态，不会重新连接。",
     "El núcleo se detuvo, pero no se pudo confirmar la restauración del proxy de Windows. Repara la conexión para limpiar el estado residual sin volver a conectar."},
    {CoreStartFailedBody,
     "The connection engine did not start correctly. Restart the Core and reconnect without quitting the app.",
     "连接内核没有正常启动。你可以立即重启内核并重新连接，无需退出 App。",
     "El motor de conexión no se inició correctamente. Reinicia el núcleo y vuelve a conectar sin salir de la app."},
    {Repair, "Repair", "修复连接", "Reparar"},
    {RepairAndRetry, "Repair and retry", "修复并重试", "Reparar y reintentar"},
    {RestartCore, "Restart Core", "重启内核", "Reiniciar núcleo"},
    {Close, "Close", "关闭", "Cerrar"},

    {UpdateAvailable, "Update available", "发现新版本", "Nueva versión disponible"},
    {UpdateAvailableBody,
     "Orvanel version {} is now available. Update for the latest stability improvements and features.",
     "Orvanel已发布新版本 {}。建议更新以获得最新的稳定性改进与功能。",
     "La nueva versión {} de Orvanel ya está disponible. Actualiza para obtener las últimas mejoras de estabilidad y funciones."},
    {RemindMeLater, "Remind me later", "稍后提醒", "Recordar más tarde"},
    {UpdateNow, "Update now", "立即更新", "Actualizar ahora"},

    {ModeSwitchFailed, "Mode switching failed. The previous mode was restored", "模式切换失败，已恢复原模式",
     "No se pudo cambiar el modo. Se restauró el modo anterior"},
    {LineSwitchFailed, "The new line failed. The previous line was restored", "新线路连接失败，已恢复原线路",
     "La nueva línea falló. Se restauró la anterior"},
    {SupportLinkCopied, "Support link copied", "客服链接已复制", "Enlace de soporte copiado"},
    {DiagnosticsCopied, "Diagnostics copied", "诊断日志已复制", "Diagnóstico copiado"},
    {InviteLinkCopied, "Invite link copied", "邀请链接已复制", "Enlace de invitación copiado"},
    {CopyFailed, "Copy failed. Select the link above to copy it manually.", "复制失败，请选中上方链接手动复制。",
     "No se pudo copiar. Selecciona el enlace de arriba para copiarlo manualmente."},

    {ConnectNow, "Connect now", "立即连接", "Conectar ahora"},
    {Disconnect, "Disconnect", "断开连接", "Desconectar"},
    {SystemProxy, "System Proxy", "系统代理", "Proxy del sistema"},
    {TunMode, "TUN mode", "TUN 模式", "Modo TUN"},
    {RuleMode, "Rule mode", "规则模式", "Modo reglas"},
    {GlobalMode, "Global mode", "全局模式", "Modo global"},
    {SelectLine, "Select line", "选择线路", "Elegir servidor"},
    {TestLatency, "Test latency", "延迟测试", "Medir latencia"},
    {TimedOut, "Timed out", "超时", "Tiempo agotado"},
    {NotTested, "Not tested", "未测试", "Sin medir"},
    {TunPermissionText,
     "TUN creates a system virtual adapter. Windows may request administrator approval to install the on-demand TUN service. The Orvanel UI does not run as administrator or read the password.",
     "TUN 会创建系统级虚拟网卡。继续后，Windows 可能要求管理员授权安装按需运行的 TUN 服务；Orvanel 主界面不会以管理员权限运行，也不会读取或保存管理员密码。",
     "TUN crea una interfaz de red virtual. Windows puede pedir autorización para instalar el servicio TUN bajo demanda. La interfaz de Orvanel no se ejecuta como administrador ni lee la contraseña."},
    {LineCount, "{} lines", "{} 条线路", "{} líneas"},
    {SwitchingLine, "Switching line…", "正在切换线路…", "Cambiando de línea…"},
    {LatencyProgress, "Testing {}/{}", "正在测试 {}/{}", "Midiendo {}/{}"},
    {TestingLatency, "Testing latency…", "正在测试延迟…", "Midiendo latencia…"},
    {DisconnectBeforeTesting, "Disconnect the proxy before testing latency", "请先断开代理再测试延迟",
     "Desconecta el proxy antes de medir la latencia"},
    {LatencyTestNote,
     "Latency testing only checks whether a line is reachable. Actual speed varies by device and network, so please judge it through real use.",
     "延迟测试仅检测线路是否可达，实际速度因设备和网络而异，请以实际使用为准。",
     "La medición de latencia solo comprueba si una línea es accesible. La velocidad real depende del dispositivo y de la red, así que valórala con el uso real."},
    {CheckingConnectionStatus, "Checking connection status…", "正在检查连接状态…", "Comprobando el estado de la conexión…"},
    {NetworkUnavailableReconnecting, "Network unavailable. Reconnecting when it returns", "网络不可用，恢复后将自动重新连接",
     "Red no disponible. Se volverá a conectar cuando vuelva"},
    {NetworkRestoredRecovering, "Network restored. Recovering connection…", "网络已恢复，正在恢复连接…",
     "Red restablecida. Recuperando la conexión…"},
    {ConnectionNeedsRepair, "Connection state needs repair before retrying", "连接状态需要修复后才能重试",
     "Repara el estado de la conexión antes de reintentar"},
    {TrafficRemaining, "Traffic remaining", "剩余流量", "Tráfico restante"},
    {TrafficUsed, "Traffic used", "已用流量", "Tráfico usado"},
    {Expires, "Expires", "到期时间", "Vence"},
    {NoExpiry, "No expiry", "长期有效", "Sin vencimiento"},
    {Expired, "Expired", "已过期", "Vencido"},
    {RenewUpgrade, "Renew / Upgrade", "续费 / 升级", "Renovar / Mejorar"},
    {PrepareTunConnection, "Prepare TUN connection", "准备 TUN 连接", "Preparar conexión TUN"},
    {Cancel, "Cancel", "取消", "Cancelar"},
    {ContinueAndAuthorize, "Continue and authorize", "继续并授权", "Continuar y autorizar"},

    {NoAnnouncements, "No announcements", "暂无公告", "No hay avisos"},
    {OpenLink, "Open link", "打开链接", "Abrir enlace"},

    {CrispSupport, "Crisp support", "Crisp 客服", "Soporte de Crisp"},
    {ContactFallbackText, "If support does not open in the app, copy this link and open it in a browser.",
     "如果客服无法在 App 内打开，请复制此链接并在浏览器中打开。",
     "Si el soporte no se abre en la app, copia este enlace y ábrelo en un navegador."},
    {CopySupportLink, "Copy support link", "复制客服链接", "Copiar enlace de soporte"},

    {JoinProduct, "Join Orvanel", "加入Orvanel", "Únete a Orvanel"},
    {PartnerText,
     "Share Orvanel with your invite code and check referrals and commissions on the Invite page. Contact support with questions about referrals.",
     "使用你的邀请码分享Orvanel，并在邀请页面查看邀请进度和佣金。如果有推广相关问题，可以联系在线客服。",
     "Comparte Orvanel con tu código y consulta las invitaciones y comisiones en la página de invitaciones. Si tienes dudas, contacta con soporte."},
    {PartnerTermsNote, "See the Orvanel website for referral terms", "推广规则以Orvanel官网为准",
     "Consulta las condiciones en el sitio web de Orvanel"},
    {GenerateInviteCode, "Generate invite code", "生成邀请码", "Generar código de invitación"},
    {GenerateInviteCodeHint, "Generate your personal invite code before using referrals for the first time.",
     "首次使用推广功能前，请先生成你的专属邀请码。",
     "Genera tu código de invitación personal antes de usar las invitaciones por primera vez."},
    {LoadingInviteCode, "Loading invite code…", "正在加载邀请码…", "Cargando código de invitación…"},
    {InviteLink, "Invite link", "邀请链接", "Enlace de invitación"},
    {CopyInviteLink, "Copy invite link", "复制邀请链接", "Copiar enlace de invitación"},
    {Withdraw, "Withdraw", "提现", "Retirar"},
    {PartnerProgram, "Partner program", "合作伙伴计划", "Programa de socios"},
    {InvitedUsers, "Invited users", "已邀请用户", "Usuarios invitados"},
    {CommissionRate, "Commission rate", "佣金比例", "Porcentaje de comisión"},
    {CommissionAmount, "Commission amount", "佣金金额", "Importe de comisiones"},
    {ContactUs, "Contact us", "联系我们", "Contáctanos"},

    {NoActivePlanHeading, "You have no active plan or your plan has expired", "你还没有有效套餐，或套餐已过期",
     "No tienes un plan activo o tu plan ha vencido"},
    {RenewalPendingHint, "No need to log in again. Refresh below after completing your purchase.",
     "无需重新登录。完成购买后，请在下方刷新。",
     "No hace falta volver a iniciar sesión. Actualiza abajo cuando completes la compra."},
    {PlanPageHint, "Opening the plan page keeps you signed in. Return here after purchase to refresh.",
     "打开套餐页面不会退出登录。购买完成后回到这里刷新即可。",
     "Abrir la página de planes no cierra tu sesión. Vuelve aquí después de comprar para actualizar."},
    {PurchasePlan, "Purchase plan", "购买套餐", "Comprar plan"},
    {VisitOfficialWebsite, "Visit the official website", "访问官网", "Visitar el sitio web oficial"},
    {PurchaseCompleteRefresh, "Purchase complete — refresh plan", "已完成购买 — 刷新套餐",
     "Compra completada — actualizar plan"},
    {PlanTraffic, "Plan traffic", "套餐流量", "Tráfico del plan"},
    {NoActivePlan, "No active plan", "暂无有效套餐", "Sin plan activo"},
    {OpenCrispSupportChat, "Open Crisp support chat", "打开 Crisp 在线客服", "Abrir el chat de soporte de Crisp"},
    {ViewCrispSupportLink, "View the copyable Crisp support link", "查看可复制的 Crisp 客服链接",
     "Ver el enlace de soporte de Crisp para copiarlo"},
    {Website, "Website", "官网", "Sitio web"},
    {CopyLogs, "Copy logs", "复制日志", "Copiar registros"},
    {CopyDiagnosticLogs, "Copy privacy-safe diagnostic logs", "复制不含隐私信息的诊断日志",
     "Copiar registros de diagnóstico sin datos privados"},
    {LogOut, "Log out", "退出登录", "Cerrar sesión"},
    {LoggingOut, "Logging out…", "正在退出登录…", "Cerrando sesión…"},
    {TunOnStatus, "On · connections use system-level TUN", "已开启 · 连接使用系统级 TUN",
     "Activado · las conexiones usan TUN a nivel del sistema"},
    {TunOffStatus, "Off · System Proxy is the default", "已关闭 · 默认使用系统代理",
     "Desactivado · el Proxy del sistema es la opción predeterminada"},
    {TunExplanation,
     "System Proxy only handles apps that follow Windows proxy settings. TUN also captures more apps, games, and background traffic, so it may use more plan data. Enable it only when needed.",
     "系统代理仅接管遵循 Windows 代理设置的应用。TUN 还会接管更多应用、游戏和后台流量，因此可能消耗更多套餐流量；仅在确有需要时开启。",
     "El Proxy del sistema solo gestiona las apps que respetan los ajustes de proxy de Windows. TUN también captura más apps, juegos y tráfico en segundo plano, por lo que puede consumir más datos del plan. Actívalo solo cuando sea necesario."},
    {EnableTunMode, "Enable TUN mode", "开启 TUN 模式", "Activar modo TUN"},
    {EnableTunNote,
     "The next connection will use a real TUN. Windows asks for administrator approval when the on-demand TUN service is first installed or upgraded.",
     "下次连接将使用真实 TUN。首次安装或升级按需运行的 TUN 服务时，Windows 会要求管理员授权。",
     "La próxima conexión usará un TUN real. Windows pide autorización de administrador la primera vez que se instala o actualiza el servicio TUN bajo demanda."},

    {TunHelpText,
     "System Proxy is the default and only handles apps that follow the Windows proxy settings, making it less intrusive for everyday use. TUN captures more apps and system background traffic, so it may use more of your plan. Enable it only when needed. Rule and Global control routing and are independent of TUN.",
     "默认的系统代理仅接管遵循 Windows 代理设置的应用，影响更小，适合日常使用。TUN 会从系统网络层接管更多应用以及系统后台流量，因此可能产生更多套餐流量；仅在确有需要时开启。规则模式与全局模式只决定流量如何分流，和是否使用 TUN 是两件事。",
     "El Proxy del sistema es la opción predeterminada y solo gestiona las apps que respetan los ajustes de proxy de Windows, por lo que afecta menos al uso diario. TUN captura más apps y tráfico en segundo plano del sistema, por lo que puede consumir más datos del plan. Actívalo solo cuando sea necesario. Reglas y Global controlan el enrutamiento y son independientes de TUN."},
    {TunHelpNote,
     "The next connection will use a real TUN. Windows may request administrator approval when the Core service is installed or upgraded for the first time.",
     "开启后将在下次连接时启动真实 TUN；首次安装或升级内核服务时，Windows 可能要求管理员授权。",
     "La próxima conexión usará un TUN real. Windows puede solicitar autorización de administrador al instalar o actualizar el servicio del núcleo por primera vez."},

    {OpeningPage, "Opening page…", "正在打开页面…", "Abriendo página…"},
    {ConnectingToPortal, "Connecting to the account portal. Please wait.", "正在连接账号门户，请稍候。",
     "Conectando con el portal de la cuenta. Espera un momento."},
    {RefreshingAccountData, "Refreshing account data…", "正在刷新账号数据…", "Actualizando los datos de la cuenta…"},
    {RenewalComplete, "Renewal complete?", "已完成续费？", "¿Renovación completada?"},
    {RenewalCompleteText, "If you have completed the renewal, confirm to refresh your plan, traffic, and nodes.",
     "如果已完成续费，请确认以刷新套餐、流量和线路。",
     "Si ya completaste la renovación, confirma para actualizar tu plan, tu tráfico y tus líneas."},
    {Confirm, "Confirm", "确认", "Confirmar"},

    {OpenApp, "Open Orvanel", "打开Orvanel", "Abrir Orvanel"},
    {QuitApp, "Quit Orvanel", "退出Orvanel", "Salir de Orvanel"},
    {TrayDisconnect, "Disconnect", "断开", "Desconectar"},
}};
}
// clang-format on

constexpr std::array<MessageTexts, l10n::kMessageCount> kCatalogue = makeCatalogue();

// Runs as a constant expression over the finished table and stops at the first position whose id,
// read as an index, differs from that position. For example, if the StatusConnecting row were
// written before StatusDisconnected, position 1 would hold id 2. The function would return false
// there, and the static_assert below would halt the build rather than let the Disconnected status
// show the Connecting text. Because it is evaluated at compile time, it costs nothing at run time.
constexpr bool isInIdOrder() {
    // The bound is the array's own size, which is kMessageCount, so every enumerator from
    // ProductName through TrayDisconnect is compared exactly once.
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        // The cast is the same one messageTexts applies, so this checks exactly the indexing
        // relied on at run time. MessageId declares no explicit values, so its enumerators run
        // from zero without gaps and id i belongs at position i.
        if (static_cast<std::size_t>(kCatalogue[i].id) != i) return false;
    }
    // Reached only when every position matched. Since positions are distinct, each id then appears
    // exactly once and none is absent, which is the one-to-one mapping messageTexts depends on.
    return true;
}
// A row out of place would give one message another's text.
static_assert(isInIdOrder(), "catalogue rows must follow the order of MessageId");

}  // namespace

// Returns the whole table as a read-only span in id order, for callers that walk every message, as
// the completeness test does. The span views kCatalogue, which has static storage duration, so it
// stays valid for the whole program. Copying the span copies only a pointer and a size, never the
// rows or their texts.
std::span<const MessageTexts> messageCatalogue() noexcept {
    // The std::array converts implicitly to std::span<const MessageTexts>, which takes its length
    // from the array, so the span always holds kMessageCount rows.
    return kCatalogue;
}

// Finds a message in constant time by using its id as the row position, which is sound only
// because the static_assert has proved that id i sits at position i. The id must be one of the
// declared enumerators, since no bounds check is made. The returned reference points into static
// storage and never dangles. Its texts are UTF-8 std::string_view values that carry their own
// length, so converting one needs both data and size, as fromUtf8 in the tests does.
const MessageTexts& messageTexts(MessageId id) noexcept {
    // For example, StatusConnected is the fourth enumerator, so the cast yields 3 and row 3 is
    // returned, whose English text is "Connected".
    return kCatalogue[static_cast<std::size_t>(id)];
}

}  // namespace orvanel
