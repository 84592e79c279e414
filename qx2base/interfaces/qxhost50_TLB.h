// qxhost50_TLB: the plug-in contract, the host's services, the main window, frames,
// menus, message boxes, command lines, the stock table, the date server, candlestick
// drawing, boards and the query processors. Declaration rules: vknQuery_TLB.h.
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/vknQuery_TLB.h"

#include <cstddef>
#include <cstdint>

// Type-library identifier for the interfaces below, built at compile time from the braced text by
// qxcom::makeGuid, so it costs nothing at run time and can be compared like any other GUID.
inline constexpr GUID LIBID_qxhost50 = qxcom::makeGuid("{2B6E3C91-E488-48BE-A821-3866824A8598}");

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------

#pragma pack(push, 1)

// One bar of a candlestick list. Date is yyyymmdd, or -1 for an empty slot.
struct Tqx2KlineData {
  // Empty slots carry -1 here, so check Date before using the five prices of a bar; a real date
  // such as yyyymmdd is always a positive eight-digit number.
  int32_t Date;
  float Open;
  float High;
  float Low;
  float Close;
  // Six 4-byte fields with no padding under pack(1): Date at 0, then the five floats at 4, 8, 12,
  // 16 and 20, for 24 bytes in all.
  float LastClose;
};

// A rectangle of the draw canvas; empty when Width or Height is below 1.
struct Tqx2Bounds {
  // Width and Height are extents, not right and bottom coordinates, so the right edge is Left +
  // Width; a bounds with Width 0 or Height -3 counts as empty and draws nothing.
  int32_t Left;
  int32_t Top;
  int32_t Width;
  int32_t Height;
};

// The message record that the host offers to application hooks. The window field
// holds an in-process address and is therefore pointer-sized; the other six fields
// are 32 bits wide.
struct Tqx2AppMessage {
  // Being intptr_t, this field makes the record 28 bytes in a 32-bit build and 32 in a 64-bit one;
  // pack(1) puts Message straight after it with no gap.
  intptr_t Window;
  uint32_t Message;
  // WParam and LParam stay 32 bits wide even in a 64-bit build, so a value that needs more than 32
  // bits cannot travel in this record.
  int32_t WParam;
  int32_t LParam;
  uint32_t Time;
  int32_t PointX;
  int32_t PointY;
};

#pragma pack(pop)

// These checks pin each record's size and field offsets, so a changed field type or order stops
// the build instead of silently mismatching records exchanged between modules.
static_assert(sizeof(Tqx2KlineData) == 24);
static_assert(offsetof(Tqx2KlineData, Open) == 4 && offsetof(Tqx2KlineData, High) == 8 &&
              offsetof(Tqx2KlineData, Low) == 12 && offsetof(Tqx2KlineData, Close) == 16 &&
              offsetof(Tqx2KlineData, LastClose) == 20);
// Four int32 fields at 0, 4, 8 and 12 give 16 bytes.
static_assert(sizeof(Tqx2Bounds) == 16);
static_assert(offsetof(Tqx2Bounds, Top) == 4 && offsetof(Tqx2Bounds, Width) == 8 && offsetof(Tqx2Bounds, Height) == 12);
// Six 4-byte fields after Window add 24 bytes: in a 64-bit build the record is 8 + 24 = 32 and
// PointY sits at 8 + 20 = 28.
static_assert(sizeof(Tqx2AppMessage) == sizeof(intptr_t) + 24);
static_assert(offsetof(Tqx2AppMessage, Message) == sizeof(intptr_t) &&
              offsetof(Tqx2AppMessage, PointY) == sizeof(intptr_t) + 20);

// ---------------------------------------------------------------------------------
// Plug-in identifiers and captions (GetPluginID / GetPluginCaption answer these).
// qxsector and qxpulse have none: they answer Iqx2Plugin2 only.
// ---------------------------------------------------------------------------------

struct Tqx2PluginIdentity {
  // Both members point at string literals with static storage, so the texts live as long as the
  // program and can be handed out by GetPluginID and GetPluginCaption without copying or freeing.
  const char* Id;       // braced upper-case identifier
  const char* Caption;  // display name (UTF-8)
};

// Being inline constexpr, each identity is a single constant however many units include this
// header; the braced identifier is the text GetPluginID answers and the second string the caption.
inline constexpr Tqx2PluginIdentity QXPLUGIN_qxfeed{"{E7E1918F-8D3D-4936-A5D9-666633AA06D5}", "数据层"};
inline constexpr Tqx2PluginIdentity QXPLUGIN_qxchart{"{B0D5EF39-67A1-4D92-BEAD-8EB505FF7407}", "行情分析"};
inline constexpr Tqx2PluginIdentity QXPLUGIN_qxshell{"{D1027604-C222-4784-A234-F29A83E37444}", "主框架"};
inline constexpr Tqx2PluginIdentity QXPLUGIN_qx2tools{"{BCAE3109-6679-4538-8A03-8FDF2C160F15}", "通用工具"};
inline constexpr Tqx2PluginIdentity QXPLUGIN_qxprism{"{2A057091-BA28-475C-8A47-0FD8A487724E}", "产业魔方"};
inline constexpr Tqx2PluginIdentity QXPLUGIN_qxtrust{"{5DBCF97D-C2AD-4A67-8D01-88E705B07725}", "基金看板"};
inline constexpr Tqx2PluginIdentity QXPLUGIN_qxlesson{"{29ED78E5-90F0-4361-BB65-DB2266EF5A18}", "网络教室"};

// ---------------------------------------------------------------------------------
// Interface identifiers
// ---------------------------------------------------------------------------------

inline constexpr GUID IID_Iqx2Plugin2 = qxcom::makeGuid("{0C7F588E-C7BF-4FE8-8550-3629631D6A75}");
// Callers match interfaces by these values in QueryInterface and QueryService, so an identifier
// and the method order of its struct together make up the contract and change only together.
inline constexpr GUID IID_Iqx2Plugin3 = qxcom::makeGuid("{37A3C75E-004B-44B2-94FF-84779A2752B2}");
inline constexpr GUID IID_Iqx2AppContext = qxcom::makeGuid("{63010EA1-73FB-494A-AA00-51F46973D86C}");
inline constexpr GUID IID_Iqx2AppHook = qxcom::makeGuid("{AF750212-1B25-4CF5-919A-9A8B81474FDE}");
inline constexpr GUID IID_IqxLog = qxcom::makeGuid("{E859AB30-CF3F-4482-BD35-F2C0F0ABD48F}");
inline constexpr GUID IID_Iqx2LogFactory = qxcom::makeGuid("{46CE8233-2398-49EC-ACA9-823630A1DF5A}");
inline constexpr GUID IID_Iqx2ConfigFactory = qxcom::makeGuid("{99708E8D-C7AF-4184-B088-2CDDEF3E5266}");
inline constexpr GUID IID_Iqx2Config = qxcom::makeGuid("{984EEFBE-1239-4F3C-9861-CFB248442BB6}");
inline constexpr GUID IID_Iqx2CurrentUser = qxcom::makeGuid("{10BF8774-4131-48A3-A284-4168AFC1B9AD}");
inline constexpr GUID IID_IqxHostInfo = qxcom::makeGuid("{FD8DCCCE-3061-4A39-BDE2-48C10C6F9401}");

// Identifiers for the main window, frame, menu, message-box, command-line and index-dialog
// interfaces declared in the second section below.
inline constexpr GUID IID_Iqxshell = qxcom::makeGuid("{EB6A4E72-1FD5-4281-85AB-CD215CAA7A1F}");
inline constexpr GUID IID_IqxFrameManager = qxcom::makeGuid("{6FC825AF-7BC4-4EA5-8D1A-330087CBF6BC}");
inline constexpr GUID IID_IqxFrame = qxcom::makeGuid("{4A9EC6CE-A3CD-4CA8-8671-F2D6DEDAEDE9}");
inline constexpr GUID IID_Iqx2MenuAction = qxcom::makeGuid("{905AA8C2-8978-4F40-813A-03C52758D556}");
inline constexpr GUID IID_Iqx2SubMenuAction = qxcom::makeGuid("{1AB11132-DF49-4468-8FC8-3D3ECB535FC4}");
inline constexpr GUID IID_Iqx2MenuItem = qxcom::makeGuid("{45E99515-35CA-472C-B9D4-55661B6B25B5}");
inline constexpr GUID IID_Iqx2SubMenuItem = qxcom::makeGuid("{F04D603F-6E4F-45C2-9B06-486A48980C89}");
inline constexpr GUID IID_Iqx2MessageBox = qxcom::makeGuid("{C57737F0-E368-40AF-8133-9624F5788A11}");
inline constexpr GUID IID_Iqx2ProgressMessageBox = qxcom::makeGuid("{CA39BE92-B31C-4153-A210-BF9F1B635699}");
inline constexpr GUID IID_Iqx2MessageBoxEvent = qxcom::makeGuid("{C8D996B3-8FEB-46C5-A0D4-96F28C388F23}");
inline constexpr GUID IID_Iqx2CmdLineProcessor = qxcom::makeGuid("{09DB71FC-6BD1-4AE2-9225-78988C814AEA}");
inline constexpr GUID IID_Iqx2CmdLineProcessorManager = qxcom::makeGuid("{0A8ADE81-031B-494D-9080-00141470B6BD}");
inline constexpr GUID IID_Iqx2IndexCalculateDialog = qxcom::makeGuid("{721A6CC1-5CFE-4CB7-A5DA-1FD54507B7E3}");

// Identifiers for the stock table, date server, candlestick drawing, window factories, board
// dialogs and query processors.
inline constexpr GUID IID_Iqx2tools = qxcom::makeGuid("{62F3C721-6B90-49AA-B840-7BDD70A4463D}");
inline constexpr GUID IID_IStkIDs = qxcom::makeGuid("{B87A4B94-B042-4499-AE70-432034BD7C11}");
inline constexpr GUID IID_Iqx2StkIDs = qxcom::makeGuid("{EDBB7399-042E-4393-A8B3-58B26CE246AE}");
inline constexpr GUID IID_Iqx2DateServer = qxcom::makeGuid("{65CCEF38-6214-41EA-9225-C5CC1F9B8E53}");
inline constexpr GUID IID_Iqx2DateClient = qxcom::makeGuid("{6BA687B7-A941-4BC7-A9B8-F84CEFBD25DB}");
inline constexpr GUID IID_Iqx2KlineDataEnum = qxcom::makeGuid("{9DD6A321-E52B-46A2-BF0E-AAF882E364A9}");
inline constexpr GUID IID_Iqx2KlineSimpleCanvas = qxcom::makeGuid("{2A4AB5A6-86B5-4102-BB83-CAFC02805144}");
inline constexpr GUID IID_Iqx2ValuePosMapper = qxcom::makeGuid("{7A3AB0CB-74B3-4F18-9026-E0A43AFE2666}");
inline constexpr GUID IID_Iqx2DatePosMapper = qxcom::makeGuid("{20DF3CD6-DB67-4679-B654-596288ED5718}");
inline constexpr GUID IID_Iqx2ValueEnum = qxcom::makeGuid("{701B2431-4B3A-4F9A-AC39-E3FBF6FA532A}");
inline constexpr GUID IID_Iqx2ValueDrawer = qxcom::makeGuid("{41FEA9E6-AA5F-498A-9792-C3DE7CF45183}");
inline constexpr GUID IID_Iqx2KlineDrawer = qxcom::makeGuid("{96CE5779-E712-4BE4-BE9D-5E6A7FD6B327}");
inline constexpr GUID IID_Iqx2KlineDrawEvent = qxcom::makeGuid("{5AC2F36E-EA62-4A84-8866-9C8B5BC268FD}");
inline constexpr GUID IID_Iqx2KlineFrameFactory = qxcom::makeGuid("{2046E595-6DA3-4955-B506-A6F65D86D14B}");
inline constexpr GUID IID_Iqx2MarketBrowserFactory = qxcom::makeGuid("{78A07D90-01C0-4A81-8DCA-558DBB2DC776}");
inline constexpr GUID IID_Iqx2BrowseForBoard = qxcom::makeGuid("{0BE8F9DE-B7CC-4429-B08A-C5BCE5E3D067}");
inline constexpr GUID IID_Iqx2CreateNewBoard = qxcom::makeGuid("{91D17687-2D9E-43E4-BE46-24F1C9DF8092}");
inline constexpr GUID IID_Iqx2StandardQueryTool = qxcom::makeGuid("{B178176F-3EC3-4A68-953D-B6463B7895E6}");
inline constexpr GUID IID_Iqx2StockQueryProcessor = qxcom::makeGuid("{DDBA4D32-C2D7-484E-814A-88DFF33EB005}");
inline constexpr GUID IID_Iqx2DateQueryProcessor = qxcom::makeGuid("{DB5FBCEC-3D7E-4136-A34D-D8B268C937BE}");

// Identifiers for the declared-only interfaces at the end of the header.
inline constexpr GUID IID_Iqx2MarketBrowser = qxcom::makeGuid("{B6FEF2F5-735C-44EA-8F6E-CB5D3319D843}");
inline constexpr GUID IID_Iqx2mbClientManager = qxcom::makeGuid("{3CBE8DA0-7268-43E5-8C76-5EDE07FDAAF7}");
inline constexpr GUID IID_Iqx2mbClientFactory = qxcom::makeGuid("{0CDEFEEE-F358-4437-AFE6-DB251ADCFF3B}");
inline constexpr GUID IID_Iqx2mbClient = qxcom::makeGuid("{949C83DC-C4BC-44D1-AD4B-7DE3FE2C3A92}");
inline constexpr GUID IID_Iqx2mbCol = qxcom::makeGuid("{1D0C7407-257A-4108-9012-43A89B547760}");
inline constexpr GUID IID_Iqx2mbRow = qxcom::makeGuid("{35E2AE21-DE0D-4B1A-8AEB-C241D1A51DEE}");
inline constexpr GUID IID_Iqx2mbRows = qxcom::makeGuid("{4FC0C976-7026-4CD7-99B4-9EF6FFBD365D}");

// Forward declarations let interfaces refer to one another before their definitions, for example
// Iqx2Plugin2::Initialize taking an Iqx2AppContext defined further down.
struct Iqx2AppContext;
struct Iqx2AppHook;
struct IqxLog;
struct Iqx2Config;
struct IqxFrameManager;
struct IqxFrame;
struct Iqx2MenuItem;
struct Iqx2SubMenuItem;
struct Iqx2MessageBox;
struct Iqx2MessageBoxEvent;
struct Iqx2CmdLineProcessor;
struct IStkIDs;
struct Iqx2StkIDs;
struct Iqx2DateServer;
struct Iqx2DateClient;
struct Iqx2KlineDataEnum;
struct Iqx2KlineSimpleCanvas;
struct Iqx2ValuePosMapper;
struct Iqx2DatePosMapper;
struct Iqx2ValueEnum;
struct Iqx2KlineDrawer;
struct Iqx2KlineDrawEvent;

// ---------------------------------------------------------------------------------
// Plug-in contract and host services
// ---------------------------------------------------------------------------------

// The entry every plug-in exports (and nothing else). The identifier travels by value;
// the answer is stored in *out with one reference for the caller.
extern "C" __attribute__((visibility("default"))) HRESULT VKNQueryInterface(GUID iid, IUnknown** out);
using TVKNQueryInterface = decltype(&VKNQueryInterface);

// Implemented by every plug-in object; driven by the host on the main thread.
struct Iqx2Plugin2 : IDispatch {
  // AppContext is borrowed for the call, as usual in COM; a plug-in that keeps it for later use
  // has to AddRef it and release it itself.
  virtual HRESULT Initialize(Iqx2AppContext* AppContext) = 0;
  // Iqx2Plugin2 follows IDispatch's seven entries, so Initialize takes vtable slot 7 and
  // AllPluginsInitialized slot 10; reordering these four breaks every plug-in built against the
  // current order.
  virtual HRESULT Finalize() = 0;
  virtual HRESULT MainFormCreated() = 0;
  virtual HRESULT AllPluginsInitialized() = 0;
};

// A plug-in with an identifier. Both texts stay owned by the plug-in.
struct Iqx2Plugin3 : Iqx2Plugin2 {
  // Result receives a pointer the plug-in keeps owning, such as QXPLUGIN_qxfeed.Id; the caller
  // neither frees nor changes it. These two entries take slots 11 and 12.
  virtual HRESULT GetPluginID(const char** Result) = 0;
  virtual HRESULT GetPluginCaption(const char** Result) = 0;
};

// The host's application context: application values, service lookup, hooks.
struct Iqx2AppContext : IDispatch {
  // The returned BSTR belongs to the caller, who frees it with SysFreeString; the Name passed in
  // stays owned by the caller too.
  virtual HRESULT Get_Value(BSTR Name, BSTR* Result) = 0;
  virtual HRESULT Set_Value(BSTR Name, BSTR Value) = 0;
  // Succeeds whether or not a service was found; Found is true exactly when Obj is set.
  virtual HRESULT QueryService(GUID ServiceId, IUnknown** Obj, VARIANT_BOOL* Found) = 0;
  // AddHook and RemoveHook take the same interface pointer, so a plug-in keeps the pointer it
  // added in order to remove it again.
  virtual HRESULT AddHook(Iqx2AppHook* Hook) = 0;
  virtual HRESULT RemoveHook(Iqx2AppHook* Hook) = 0;
};

// An application message hook; the host stops at the first hook that sets Handled.
struct Iqx2AppHook : IUnknown {
  // VARIANT_TRUE is -1, not 1; setting Handled to VARIANT_TRUE stops the host from offering the
  // message to any later hook.
  virtual HRESULT ProcessMessage(Tqx2AppMessage* Msg, VARIANT_BOOL* Handled) = 0;
};

struct IqxLog : IUnknown {
  // IqxLog derives from IUnknown rather than IDispatch, so Log takes vtable slot 3 and LogEx slot
  // 4.
  virtual HRESULT Log(BSTR Text) = 0;
  virtual HRESULT LogEx(BSTR Text, int32_t A, int32_t B) = 0;
};

struct Iqx2LogFactory : IDispatch {
  // Result carries one reference for the caller, who releases it when done; Name stays owned by
  // the caller.
  virtual HRESULT GetLog(BSTR Name, IqxLog** Result) = 0;
};

struct Iqx2ConfigFactory : IDispatch {
  // The application-wide configuration is a property with no argument, while user configurations
  // are picked by Name; both answer the same Iqx2Config interface.
  virtual HRESULT Get_AppConfig(Iqx2Config** Result) = 0;
  virtual HRESULT GetUserConfig(BSTR Name, Iqx2Config** Result) = 0;
};

struct Iqx2Config : IDispatch {
  // Returned BSTRs belong to the caller; Key and Value passed in stay owned by the caller.
  virtual HRESULT Get_Value(BSTR Key, BSTR* Result) = 0;
  virtual HRESULT Set_Value(BSTR Key, BSTR Value) = 0;
  virtual HRESULT DeleteValue(BSTR Key) = 0;
  virtual HRESULT FindKey(BSTR Prefix, BSTR* Key, VARIANT_BOOL* Found) = 0;
  // Each typed reader takes its fallback in Default next to the key, in the type it answers.
  virtual HRESULT ReadInteger(BSTR Key, int32_t Default, int32_t* Result) = 0;
  virtual HRESULT ReadBool(BSTR Key, VARIANT_BOOL Default, VARIANT_BOOL* Result) = 0;
  virtual HRESULT ReadFloat(BSTR Key, float Default, float* Result) = 0;
  virtual HRESULT Save() = 0;
};

struct Iqx2CurrentUser : IDispatch {
  virtual HRESULT Get_UserName(BSTR* Result) = 0;
  // ICommonSession comes from VKNCOMInterface_TLB.h; the getter's Result carries one reference,
  // while the setter's Session is borrowed for the call.
  virtual HRESULT Get_Session(ICommonSession** Result) = 0;
  virtual HRESULT Set_Session(ICommonSession* Session) = 0;
  virtual HRESULT Login() = 0;
  virtual HRESULT Get_Password(BSTR* Result) = 0;
  virtual HRESULT SetUser(BSTR Name, BSTR Password) = 0;
  virtual HRESULT Get_UserID(BSTR* Result) = 0;
};

// Answered by the host; every getter answers empty or false.
struct IqxHostInfo : IUnknown {
  // Each BSTR answered still belongs to the caller and must be freed, even though it is empty.
  virtual HRESULT Get_Info1(BSTR* Result) = 0;
  virtual HRESULT Get_InfoFlag(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Get_Info2(BSTR* Result) = 0;
  virtual HRESULT Get_Info3(BSTR* Result) = 0;
  virtual HRESULT Get_Info4(BSTR* Result) = 0;
  virtual HRESULT Get_Info5(BSTR* Result) = 0;
};

// ---------------------------------------------------------------------------------
// Main window, frames, menus, message boxes, command lines
// ---------------------------------------------------------------------------------

struct Iqxshell : IDispatch {
  // The frame manager and the main menu's root are reached through this object; the main menu is a
  // submenu item, so it has the full AddItem and Find set.
  virtual HRESULT Get_FrameManager(IqxFrameManager** Result) = 0;
  virtual HRESULT Get_MainMenu(Iqx2SubMenuItem** Result) = 0;
  virtual HRESULT Get_ReadyLevel(int32_t* Result) = 0;
  virtual HRESULT SetReadyLevel(int32_t Level) = 0;
};

struct IqxFrameManager : IDispatch {
  // Frames are passed in borrowed; the manager AddRefs any frame it keeps. Get_Frames pairs with
  // Get_Count for walking the frames.
  virtual HRESULT AddFrame(IqxFrame* Frame, int32_t* Result) = 0;
  virtual HRESULT RemoveFrame(IqxFrame* Frame) = 0;
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_Frames(int32_t Index, IqxFrame** Result) = 0;
  virtual HRESULT Get_ActiveFrame(IqxFrame** Result) = 0;
  virtual HRESULT ActivateFrame(IqxFrame* Frame) = 0;
  virtual HRESULT UpdateFrame(IqxFrame* Frame) = 0;
};

struct IqxFrame : IDispatch {
  virtual HRESULT DoAfterShow() = 0;
  virtual HRESULT DoBeforeHide() = 0;
  virtual HRESULT DoInitialize() = 0;
  // CanClose is the frame's answer; Force is passed in beside it so the frame can tell a request
  // from a forced close.
  virtual HRESULT QueryClose(VARIANT_BOOL Force, VARIANT_BOOL* CanClose) = 0;
  virtual HRESULT Get_Title(BSTR* Result) = 0;
  virtual HRESULT Get_Caption(BSTR* Result) = 0;
  virtual HRESULT Get_ImageIndex(int32_t* Result) = 0;
  // The wrapped window control (a QWidget*) as an in-process address.
  virtual HRESULT Get_DControl(intptr_t* Result) = 0;
};

struct Iqx2MenuAction : IDispatch {
  // The item clicked is passed back, so one action object can serve several items and tell them
  // apart through the item's Tag, UserData or caption.
  virtual HRESULT DoClick(Iqx2MenuItem* Item) = 0;
  virtual HRESULT DoDblClick(Iqx2MenuItem* Item) = 0;
};

// Asked for by submenus but neither implemented nor called: two reserved entries.
struct Iqx2SubMenuAction : Iqx2MenuAction {
  // These fill vtable slots 9 and 10, after IDispatch's seven and DoClick and DoDblClick at 7 and
  // 8; dropping them would shrink the vtable submenus ask for.
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
};

struct Iqx2MenuItem : IDispatch {
  virtual HRESULT Get_Caption(BSTR* Result) = 0;
  virtual HRESULT Set_Caption(BSTR Value) = 0;
  virtual HRESULT Get_Hint(BSTR* Result) = 0;
  virtual HRESULT Set_Hint(BSTR Value) = 0;
  virtual HRESULT Get_ImageIndex(int32_t* Result) = 0;
  virtual HRESULT Set_ImageIndex(int32_t Value) = 0;
  virtual HRESULT Get_BeginGroup(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_BeginGroup(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_Enabled(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_Enabled(VARIANT_BOOL Value) = 0;
  // There is no Set_Action: through these interfaces an item's action can only be given when it is
  // added with AddItem, AddSubMenu or their WithOrder forms.
  virtual HRESULT Get_Action(Iqx2MenuAction** Result) = 0;
  // Set_UserData borrows Value for the call; Get_UserData hands back one reference the caller
  // releases.
  virtual HRESULT Get_UserData(IUnknown** Result) = 0;
  virtual HRESULT Set_UserData(IUnknown* Value) = 0;
  virtual HRESULT Get_Tag(int32_t* Result) = 0;
  virtual HRESULT Set_Tag(int32_t Value) = 0;
  // Order is the value AddItemWithOrder and AddSubMenuWithOrder take as their first argument.
  virtual HRESULT Get_Order(int32_t* Result) = 0;
  virtual HRESULT Set_Order(int32_t Value) = 0;
  virtual HRESULT Get_Group(int32_t* Result) = 0;
  virtual HRESULT Set_Group(int32_t Value) = 0;
  virtual HRESULT Get_VisibleIndex(int32_t* Result) = 0;
};

struct Iqx2SubMenuItem : Iqx2MenuItem {
  // The two plain Add methods take no order argument, unlike AddItemWithOrder and
  // AddSubMenuWithOrder further down.
  virtual HRESULT AddItem(Iqx2MenuAction* Action, Iqx2MenuItem** Result) = 0;
  virtual HRESULT RemoveItem(Iqx2MenuItem* Item) = 0;
  virtual HRESULT RemoveItemByAction(Iqx2MenuAction* Action) = 0;
  // Index refers to the same positions as Get_Items, which run against Get_Count.
  virtual HRESULT RemoveItemAt(int32_t Index) = 0;
  virtual HRESULT AddSubMenu(Iqx2MenuAction* Action, Iqx2SubMenuItem** Result) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_Items(int32_t Index, Iqx2MenuItem** Result) = 0;
  // Items can be found or removed by caption, by action or by the item pointer; Result carries one
  // reference for the caller.
  virtual HRESULT FindByCaption(BSTR Caption, Iqx2MenuItem** Result) = 0;
  virtual HRESULT RemoveByCaption(BSTR Caption) = 0;
  virtual HRESULT FindByAction(Iqx2MenuAction* Action, Iqx2MenuItem** Result) = 0;
  virtual HRESULT AddItemWithOrder(int32_t Order, Iqx2MenuAction* Action, Iqx2MenuItem** Result) = 0;
  virtual HRESULT AddSubMenuWithOrder(int32_t Order, Iqx2MenuAction* Action, Iqx2SubMenuItem** Result) = 0;
};

struct Iqx2MessageBox : IDispatch {
  virtual HRESULT Show() = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Get_Text(BSTR* Result) = 0;
  virtual HRESULT Set_Text(BSTR Value) = 0;
  virtual HRESULT Get_Delay(int32_t* Result) = 0;
  virtual HRESULT Set_Delay(int32_t Value) = 0;
  virtual HRESULT Get_AutoClose(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_AutoClose(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_Event(Iqx2MessageBoxEvent** Result) = 0;
  // The event object receives the box in each callback, so one event object can serve several
  // boxes.
  virtual HRESULT Set_Event(Iqx2MessageBoxEvent* Value) = 0;
};

struct Iqx2ProgressMessageBox : Iqx2MessageBox {
  // Iqx2ProgressMessageBox adds only the progress value; everything else, including its Event, is
  // inherited from Iqx2MessageBox.
  virtual HRESULT Get_Progress(int32_t* Result) = 0;
  virtual HRESULT Set_Progress(int32_t Value) = 0;
};

struct Iqx2MessageBoxEvent : IDispatch {
  virtual HRESULT OnShow(Iqx2MessageBox* Box) = 0;
  virtual HRESULT OnClick(Iqx2MessageBox* Box) = 0;
  // CanClose is the event's answer; it is the only callback here that returns a decision to the
  // box.
  virtual HRESULT OnCanClose(Iqx2MessageBox* Box, VARIANT_BOOL* CanClose) = 0;
  virtual HRESULT OnClose(Iqx2MessageBox* Box) = 0;
};

struct Iqx2CmdLineProcessor : IUnknown {
  // Handled tells the manager the command line was taken; CanProcessQueryString lets a processor
  // answer for a query text without acting on it.
  virtual HRESULT Onqx2CmdLine(BSTR CmdLine, VARIANT_BOOL* Handled) = 0;
  virtual HRESULT CanProcessQueryString(BSTR Query, VARIANT_BOOL* CanProcess) = 0;
  virtual HRESULT Get_Caption(BSTR* Result) = 0;
};

struct Iqx2CmdLineProcessorManager : IDispatch {
  // Processors are registered and removed by interface pointer; ProcessCmdLine then offers a
  // command line to the registered processors.
  virtual HRESULT AddProcessor(Iqx2CmdLineProcessor* Processor) = 0;
  virtual HRESULT RemoveProcessor(Iqx2CmdLineProcessor* Processor) = 0;
  virtual HRESULT ProcessCmdLine(BSTR CmdLine) = 0;
};

struct Iqx2IndexCalculateDialog : IDispatch {
  // The same main-window object answers Iqx2SimpleIndexCalculateDialog, whose Execute returns a
  // plain bool where this one writes a VARIANT_BOOL through Result.
  virtual HRESULT Get_IndexFactory(Iqx2IndexFactory2** Result) = 0;
  virtual HRESULT Set_IndexFactory(Iqx2IndexFactory2* Value) = 0;
  virtual HRESULT Get_AutoStart(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_AutoStart(VARIANT_BOOL Value) = 0;
  virtual HRESULT Execute(VARIANT_BOOL* Result) = 0;
};

// ---------------------------------------------------------------------------------
// Stock table, date server, candlestick drawing kit
// ---------------------------------------------------------------------------------

struct Iqx2tools : IDispatch {
  // Force is passed as a VARIANT_BOOL, so pass VARIANT_TRUE (-1) rather than 1 for a forced
  // refresh.
  virtual HRESULT RefreshTradeDates(VARIANT_BOOL Force) = 0;
  virtual HRESULT RefreshStockTable(VARIANT_BOOL Force) = 0;
  virtual HRESULT CreateStkIDs(IStkIDs** Result) = 0;
  virtual HRESULT CreateDateServer(Iqx2DateServer** Result) = 0;
  // Iqx2StkIDs derives from IStkIDs, so the object CreateStkIDs2 answers can also be used wherever
  // an IStkIDs is expected.
  virtual HRESULT CreateStkIDs2(Iqx2StkIDs** Result) = 0;
};

// The stock table, read only. Market is the stock id's top byte minus 1.
struct IStkIDs : IDispatch {
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_StockID(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_StockCode(int32_t Index, BSTR* Result) = 0;
  virtual HRESULT Get_StockName(int32_t Index, BSTR* Result) = 0;
  // Market is derived from the stock id: for the id 0x02000123 the top byte is 2, so Market
  // answers 1.
  virtual HRESULT Get_Market(int32_t Index, int32_t* Result) = 0;
  // Found, not the HRESULT, says whether the lookup matched; read Index only when Found is
  // VARIANT_TRUE. The Code and Name lookups follow the same pattern.
  virtual HRESULT IndexOfID(int32_t ID, int32_t* Index, VARIANT_BOOL* Found) = 0;
  virtual HRESULT IndexOfCode(BSTR Code, int32_t* Index, VARIANT_BOOL* Found) = 0;
  virtual HRESULT IndexOfName(BSTR Name, int32_t* Index, VARIANT_BOOL* Found) = 0;
  virtual HRESULT Get_Spell(int32_t Index, BSTR* Result) = 0;
};

struct Iqx2StkIDs : IStkIDs {
  // UserData is one int32 per table row that the caller sets and reads back by the same Index.
  virtual HRESULT Get_StockAttr(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_UserData(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Set_UserData(int32_t Index, int32_t Value) = 0;
};

// Trade dates with a visible range, a page size and a cursor; changes are announced
// to the attached date clients.
struct Iqx2DateServer : IDispatch {
  // Attached clients are told of changes through the Do methods of Iqx2DateClient declared below.
  virtual HRESULT AddDateClient(Iqx2DateClient* Client) = 0;
  virtual HRESULT RemoveDateClient(Iqx2DateClient* Client) = 0;
  virtual HRESULT RemoveAllClients() = 0;
  virtual HRESULT Get_DateCount(int32_t* Result) = 0;
  virtual HRESULT Get_Dates(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_RangeCount(int32_t* Result) = 0;
  virtual HRESULT Get_RangeStart(int32_t* Result) = 0;
  virtual HRESULT Get_RangeEnd(int32_t* Result) = 0;
  virtual HRESULT Get_CurrentIndex(int32_t* Result) = 0;
  virtual HRESULT Get_PageSize(int32_t* Result) = 0;
  virtual HRESULT Set_PageSize(int32_t Value) = 0;
  // Offset is signed, so the same call moves the visible range in either direction.
  virtual HRESULT MoveRange(int32_t Offset) = 0;
  virtual HRESULT Get_Cursor(int32_t* Result) = 0;
  virtual HRESULT Set_Cursor(int32_t Value) = 0;
  virtual HRESULT Get_CurrentDate(int32_t* Result) = 0;
  virtual HRESULT Get_CurrentPos(int32_t* Result) = 0;
  virtual HRESULT Get_RangeEndDate(int32_t* Result) = 0;
  virtual HRESULT Get_RangeStartDate(int32_t* Result) = 0;
  virtual HRESULT MoveRangeToDate(int32_t Date) = 0;
  virtual HRESULT Get_IsEmpty(VARIANT_BOOL* Result) = 0;
  // The VARIANT arrives by value and stays owned by the caller, who clears it after the call;
  // LoadDatesEx adds a MaxCount limit over LoadDates.
  virtual HRESULT LoadDatesEx(VARIANT Dates, int32_t MaxCount) = 0;
  virtual HRESULT IndexOfDate(int32_t Date, int32_t* Result) = 0;
  // Source is borrowed for the call; dates are copied from StartIndex to EndIndex of Source.
  virtual HRESULT CopyDates(Iqx2DateServer* Source, int32_t StartIndex, int32_t EndIndex) = 0;
  // The VARIANT written to Result belongs to the caller, who clears it with VariantClear.
  virtual HRESULT Get_DateArray(VARIANT* Result) = 0;
  virtual HRESULT LoadDates(VARIANT Dates) = 0;
  virtual HRESULT Get_DateTags(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Set_DateTags(int32_t Index, int32_t Value) = 0;
};

struct Iqx2DateClient : IDispatch {
  virtual HRESULT Get_DateServer(Iqx2DateServer** Result) = 0;
  virtual HRESULT Set_DateServer(Iqx2DateServer* Server) = 0;
  // The four notifications are how the date server announces changes to its attached clients.
  virtual HRESULT DoRangeCountChanged() = 0;
  virtual HRESULT DoRangeMoved() = 0;
  virtual HRESULT DoDatesReset() = 0;
  virtual HRESULT DoCurrentDateChanged() = 0;
};

struct Iqx2KlineDataEnum : IDispatch {
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  // Get_Item fills a 24-byte record the caller owns; its packed layout is what makes it match
  // across modules. Check Date for -1 before using the prices.
  virtual HRESULT Get_Item(int32_t Index, Tqx2KlineData* Item) = 0;
  // Both answer floats, the type of InitMap's MinValue and MaxValue in Iqx2ValuePosMapper.
  virtual HRESULT Get_Min(float* Result) = 0;
  virtual HRESULT Get_Max(float* Result) = 0;
};

// A drawing target for bars. Colours are 0x00BBGGRR values.
struct Iqx2KlineSimpleCanvas : IDispatch {
  // Rising chooses between the rising and falling colours set through the properties below.
  virtual HRESULT DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, VARIANT_BOOL Rising) = 0;
  virtual HRESULT DrawRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, VARIANT_BOOL Rising) = 0;
  virtual HRESULT Get_Left(int32_t* Result) = 0;
  virtual HRESULT Get_Top(int32_t* Result) = 0;
  virtual HRESULT Get_Height(int32_t* Result) = 0;
  virtual HRESULT Get_Width(int32_t* Result) = 0;
  // Colours are 0x00BBGGRR in an int32: pure red is 0x000000FF and pure blue 0x00FF0000.
  virtual HRESULT Get_RisingColor(int32_t* Result) = 0;
  virtual HRESULT Set_RisingColor(int32_t Value) = 0;
  virtual HRESULT Get_FallingColor(int32_t* Result) = 0;
  virtual HRESULT Set_FallingColor(int32_t Value) = 0;
};

struct Iqx2ValuePosMapper : IDispatch {
  // InitMap must run before GetPos or GetValue; GetPos turns a value into a position and GetValue
  // turns a position back into a value.
  virtual HRESULT InitMap(float MinValue, float MaxValue, int32_t MinPos, int32_t MaxPos) = 0;
  virtual HRESULT GetPos(float Value, int32_t* Result) = 0;
  virtual HRESULT GetValue(int32_t Pos, float* Result) = 0;
  virtual HRESULT Get_MinValue(float* Result) = 0;
  virtual HRESULT Get_MaxValue(float* Result) = 0;
  virtual HRESULT Get_MinPos(int32_t* Result) = 0;
  virtual HRESULT Get_MaxPos(int32_t* Result) = 0;
};

struct Iqx2DatePosMapper : IDispatch {
  // Maps DateCount date indices onto the positions StartPos to EndPos; GetDateRange answers the
  // span of positions one date takes.
  virtual HRESULT InitMap(int32_t DateCount, int32_t StartPos, int32_t EndPos) = 0;
  virtual HRESULT GetPos(int32_t DateIndex, int32_t* Result) = 0;
  virtual HRESULT GetDateIndex(int32_t Pos, int32_t* Result) = 0;
  virtual HRESULT GetDateRange(int32_t DateIndex, int32_t* FromPos, int32_t* ToPos) = 0;
  virtual HRESULT Get_StartPos(int32_t* Result) = 0;
  virtual HRESULT Get_EndPos(int32_t* Result) = 0;
  virtual HRESULT Get_DateCount(int32_t* Result) = 0;
};

struct Iqx2ValueEnum : IDispatch {
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_Min(float* Result) = 0;
  virtual HRESULT Get_Max(float* Result) = 0;
  virtual HRESULT Get_Item(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_Valid(int32_t Index, VARIANT_BOOL* Result) = 0;
  virtual HRESULT Get_Empty(VARIANT_BOOL* Result) = 0;
  // InitValues sets Count entries at once; Setqx2Value then changes one entry and Get_Valid
  // reports per index.
  virtual HRESULT InitValues(int32_t Count, VARIANT_BOOL AllValid, float Value) = 0;
  virtual HRESULT Setqx2Value(int32_t Index, float Value) = 0;
  // Found accompanies Min and Max; read them only when it is VARIANT_TRUE.
  virtual HRESULT GetMinMax(int32_t FromIndex, int32_t ToIndex, float* Min, float* Max, VARIANT_BOOL* Found) = 0;
};

struct Iqx2ValueDrawer : IDispatch {
  // SignedRange is a 16-bit flag passed in a 32-bit argument.
  virtual HRESULT DrawBar(Iqx2KlineSimpleCanvas* Canvas, Iqx2ValueEnum* Values, Iqx2ValuePosMapper* ValueMapper,
                          Iqx2DatePosMapper* DateMapper, int32_t SignedRange) = 0;
  // Takes the same inputs as DrawBar except SignedRange.
  virtual HRESULT DrawLine(Iqx2KlineSimpleCanvas* Canvas, Iqx2ValueEnum* Values, Iqx2ValuePosMapper* ValueMapper,
                           Iqx2DatePosMapper* DateMapper) = 0;
};

// The four getters answer the objects of the drawing that runs, null otherwise.
struct Iqx2KlineDrawer : IDispatch {
  // DrawKlineEx adds explicit mappers and an event; the event receives the drawer, so inside its
  // callbacks the four getters below answer the objects of the drawing in progress.
  virtual HRESULT DrawKline(Iqx2KlineSimpleCanvas* Canvas, Iqx2KlineDataEnum* Data) = 0;
  virtual HRESULT DrawKlineEx(Iqx2KlineSimpleCanvas* Canvas, Iqx2KlineDataEnum* Data, Iqx2ValuePosMapper* ValueMapper,
                              Iqx2DatePosMapper* DateMapper, Iqx2KlineDrawEvent* Event) = 0;
  // Each getter's Result is null outside a drawing and carries one reference for the caller during
  // it.
  virtual HRESULT Get_KlineCanvas(Iqx2KlineSimpleCanvas** Result) = 0;
  virtual HRESULT Get_KlineData(Iqx2KlineDataEnum** Result) = 0;
  virtual HRESULT Get_DatePosMapper(Iqx2DatePosMapper** Result) = 0;
  virtual HRESULT Get_ValuePosMapper(Iqx2ValuePosMapper** Result) = 0;
};

struct Iqx2KlineDrawEvent : IDispatch {
  virtual HRESULT DoBeforeDraw(Iqx2KlineDrawer* Drawer) = 0;
  // Index is the bar about to be drawn and Rising its direction; the After call passes the same
  // pair.
  virtual HRESULT DoBeforeDrawItem(Iqx2KlineDrawer* Drawer, int32_t Index, VARIANT_BOOL Rising) = 0;
  virtual HRESULT DoAfterDrawItem(Iqx2KlineDrawer* Drawer, int32_t Index, VARIANT_BOOL Rising) = 0;
  virtual HRESULT DoAfterDraw(Iqx2KlineDrawer* Drawer) = 0;
};

// ---------------------------------------------------------------------------------
// Window factories, boards, standard query processors
// ---------------------------------------------------------------------------------

// Date: the largest 32-bit integer opens at the latest date.
struct Iqx2KlineFrameFactory : IDispatch {
  // Date takes 2147483647, the largest 32-bit integer, to open at the latest date.
  virtual HRESULT CreateFrame(int32_t Date, int32_t StockID, IqxFrame** Result) = 0;
  virtual HRESULT AddStock(int32_t StockID) = 0;
  virtual HRESULT Clear() = 0;
};

struct Iqx2MarketBrowserFactory : IDispatch {
  // Like the candlestick factory but without a stock id in CreateFrame.
  virtual HRESULT CreateFrame(int32_t Date, IqxFrame** Result) = 0;
  virtual HRESULT AddStock(int32_t StockID) = 0;
  virtual HRESULT Clear() = 0;
};

// The board picker.
struct Iqx2BrowseForBoard : IDispatch {
  virtual HRESULT Get_UserData(IUnknown** Result) = 0;
  virtual HRESULT Set_UserData(IUnknown* Value) = 0;
  virtual HRESULT Refresh() = 0;
  virtual HRESULT AddSectorPack(IUnknown* Pack) = 0;
  virtual HRESULT Execute(VARIANT_BOOL* Result) = 0;
  // ISector comes from VKNCOMInterface_TLB.h; Result carries one reference for the caller.
  virtual HRESULT Get_Sector(ISector** Result) = 0;
  virtual HRESULT Get_RecursionVisible(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_RecursionVisible(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_Recursion(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_Recursion(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_RecursionCaption(BSTR* Result) = 0;
  virtual HRESULT Set_RecursionCaption(BSTR Value) = 0;
  virtual HRESULT Get_Reserved1(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_Reserved1(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_Reserved2(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_Reserved2(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_SectorName(BSTR* Result) = 0;
};

// The new-board dialog.
struct Iqx2CreateNewBoard : IDispatch {
  // The board's name and stock list are filled through these setters before Execute or Show.
  virtual HRESULT Get_BoardName(BSTR* Result) = 0;
  virtual HRESULT Set_BoardName(BSTR Value) = 0;
  virtual HRESULT ClearStocks() = 0;
  virtual HRESULT AppendStock(int32_t StockID) = 0;
  virtual HRESULT Execute(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Get_Board(ISector** Result) = 0;
  virtual HRESULT Show() = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Get_Visible(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_Visible(VARIANT_BOOL Value) = 0;
  // An array of stock ids, or a single id.
  virtual HRESULT AddStockIDs(VARIANT IDs) = 0;
};

// The query tool with the built-in stock and date processors.
struct Iqx2StandardQueryTool : IvknQueryTool {
  // Check Get_IsDateSelected or Get_IsStockSelected before reading the selected date or stock id.
  virtual HRESULT Get_IsDateSelected(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Get_IsStockSelected(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Get_SelectedDate(int32_t* Result) = 0;
  virtual HRESULT Get_SelectedStockID(int32_t* Result) = 0;
};

struct Iqx2StockQueryProcessor : IvknQueryProcessor {
  // Index refers to an item of this processor; the answer is a stock id as used by IStkIDs.
  virtual HRESULT GetItemStockID(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_IgnoreEmptyText(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_IgnoreEmptyText(VARIANT_BOOL Value) = 0;
};

struct Iqx2DateQueryProcessor : IvknQueryProcessor {
  // Index refers to an item of this processor; the answer is a date as an int32.
  virtual HRESULT GetItemDate(int32_t Index, int32_t* Result) = 0;
};

// ---------------------------------------------------------------------------------
// Declared only: no deliverable implements or calls these.
// ---------------------------------------------------------------------------------

struct Iqx2MarketBrowser : IDispatch {};
// With empty bodies these carry only IDispatch's seven entries; their identifiers are declared
// above.
struct Iqx2mbClientManager : IDispatch {};
struct Iqx2mbClientFactory : IDispatch {};
struct Iqx2mbClient : IDispatch {};
struct Iqx2mbCol : IDispatch {};
struct Iqx2mbRow : IDispatch {};
struct Iqx2mbRows : IDispatch {};
