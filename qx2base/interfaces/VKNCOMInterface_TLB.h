// VKNCOMInterface_TLB: the quote module's objects and the call-backs it makes, plus
// the host context view of the quote module. Declaration rules: vknQuery_TLB.h.
//
// Every interface here derives from IUnknown. Operations marked "direct" return
// their value itself instead of an HRESULT, and nothing inside them is turned into
// a result code. Where the quote module's answer differs from what the operation's
// name suggests, the comment says what the slot answers.
//
// 8-bit texts (share names, database identifiers, pack names) are UTF-8 and may be
// null, which counts as empty.
#pragma once

#include "platform/com/qxcom.h"

#include <cstdint>

inline constexpr GUID LIBID_VKNCOMInterface = qxcom::makeGuid("{D117E758-8A45-43F3-AC92-A053176EDAAF}");

// ---------------------------------------------------------------------------------
// In-process objects of the quote module's stores, handed across deliverables by
// address. Only the quote module knows what lies behind them; everyone else passes
// them back unchanged (or, for records, reads them as the store's layout says).
// Nothing here carries a reference unless the operation says so.
// ---------------------------------------------------------------------------------

struct QxQuoteCache;    // a quote cache; it is also the sector store
struct QxIndexCache;    // an indicator cache; the calculation's reader is one too
struct QxEngineObject;  // the object that the calculation engine holds beside its caches
struct QxQuoteRecord;   // a record of the quote cache (daily, ex-rights or share-capital)

// ---------------------------------------------------------------------------------
// Interface identifiers
// ---------------------------------------------------------------------------------

inline constexpr GUID IID_IAppContext = qxcom::makeGuid("{9E2E77B0-9E57-437A-ADC9-13DBE526749B}");
inline constexpr GUID IID_IQX50Plugin = qxcom::makeGuid("{D0BFDE43-F1D0-4685-91F9-4030510E94E9}");

inline constexpr GUID IID_IQuoteEnum = qxcom::makeGuid("{E352E848-AA46-499A-8E6F-097CE4538505}");
inline constexpr GUID IID_IQuoteEnum2 = qxcom::makeGuid("{328581EF-17C1-458C-9D97-F9687A5B9598}");
inline constexpr GUID IID_IStockEnum = qxcom::makeGuid("{6C89AF28-DD45-4DC1-A67F-37C7BF2EFC87}");
inline constexpr GUID IID_IStockEnum2 = qxcom::makeGuid("{36B46756-015B-46A1-9A8D-242B68CAB607}");
inline constexpr GUID IID_Iqx2Stock = qxcom::makeGuid("{81BE3C82-C42C-46DF-A14B-60E4ADF9EE4F}");
inline constexpr GUID IID_ISector = qxcom::makeGuid("{E4468562-F7FF-4D7A-BADE-1B0AA534FC38}");
inline constexpr GUID IID_ISectorPack = qxcom::makeGuid("{648DC132-C483-4137-AEF9-1A941EAF39C7}");
inline constexpr GUID IID_ISectorPackEnum = qxcom::makeGuid("{C386E3DD-44D1-4D62-B803-4F696E782C24}");
inline constexpr GUID IID_Iqx2CacheFactory = qxcom::makeGuid("{D700ACF5-E6AF-4434-8657-716BD05E6CAC}");
inline constexpr GUID IID_Iqx2CacheEnum = qxcom::makeGuid("{5ADD516B-94DA-4711-8BC1-1ED2B44B92E1}");
inline constexpr GUID IID_Iqx2IndexCache = qxcom::makeGuid("{9B8B5AA5-1891-4AA3-89E6-7949775E705B}");
inline constexpr GUID IID_Iqx2IndexFactory = qxcom::makeGuid("{73A2E13A-6175-4979-8939-DC3F4AE59C34}");
inline constexpr GUID IID_Iqx2IndexFactory2 = qxcom::makeGuid("{0504CA59-83DF-4459-824C-9E9B201B0E48}");
inline constexpr GUID IID_Iqx2CostDistributionEnum = qxcom::makeGuid("{54B913A9-B4C9-4DF1-9B67-84370C8E1963}");
inline constexpr GUID IID_Iqx2CostDistributionEnum2 = qxcom::makeGuid("{249692DE-F509-44E1-A297-6F4947CD6B57}");
inline constexpr GUID IID_Iqx2StockQuoteObject = qxcom::makeGuid("{F378DA24-36D8-48AA-B1EE-1233A0726E3A}");
inline constexpr GUID IID_Iqx2DBUpgrader = qxcom::makeGuid("{85E652D4-5008-4B24-B647-0805F3379725}");

inline constexpr GUID IID_ICommonSessionFactory = qxcom::makeGuid("{F97920C2-AADD-4763-ABA7-D42BDB1994AB}");
inline constexpr GUID IID_ICommonSession = qxcom::makeGuid("{62A42B8C-A9E5-4156-BF34-F37AC6A38A4B}");
inline constexpr GUID IID_IChunkClient = qxcom::makeGuid("{081A9409-A69D-4C74-9AD6-C3CE3D62ED4A}");
inline constexpr GUID IID_IStockQuoteChunkClient = qxcom::makeGuid("{66895F74-5B17-4692-AF2A-F8049A0EC251}");
inline constexpr GUID IID_IHomeworkChunkClient = qxcom::makeGuid("{1839334B-7785-4A60-BD97-DFE3C239DE8B}");
inline constexpr GUID IID_Iqx2FundNetValueClient = qxcom::makeGuid("{4D783248-8406-4233-B460-AF9292DD422E}");
inline constexpr GUID IID_Iqx2FundStockClient = qxcom::makeGuid("{6CCDFA22-F035-43EF-B393-EB3062CBB21B}");
inline constexpr GUID IID_IFinanceClient = qxcom::makeGuid("{9C840BC6-A417-4E60-A73B-471147FFAA00}");
inline constexpr GUID IID_Iqx2UpdateClient = qxcom::makeGuid("{4C2BC6D2-1CD8-4D50-B876-5F94860F05B9}");
inline constexpr GUID IID_Iqx2FileTree = qxcom::makeGuid("{A19A060C-5AF0-426C-A8E5-916D424CD7CC}");
inline constexpr GUID IID_Iqx2PersonalValueEnum = qxcom::makeGuid("{C2643B39-1320-4B2B-81BA-FBDC1353469A}");
inline constexpr GUID IID_Iqx2PersonalValue = qxcom::makeGuid("{66AA8312-BCD5-48D4-9903-64B97EFE9AC7}");
inline constexpr GUID IID_Iqx2UserInfoEnum = qxcom::makeGuid("{742F23F3-E79F-45F6-94DE-993CEC968C77}");
inline constexpr GUID IID_Iqx2HomeworkEnum = qxcom::makeGuid("{96675C9A-1B96-4B64-88D7-111255CC343B}");
inline constexpr GUID IID_Iqx2CourseEnum = qxcom::makeGuid("{07702D65-0543-4CFC-8EF0-C9764EEC8693}");
inline constexpr GUID IID_Iqx2CCTVDataEnum = qxcom::makeGuid("{E3A0E8FC-7E79-45BD-9B85-DBDD010706CD}");
inline constexpr GUID IID_Iqx2FundEnum = qxcom::makeGuid("{CA4EEF98-2B69-4192-B08D-589163F44841}");
inline constexpr GUID IID_Iqx2FundStockEnum = qxcom::makeGuid("{71B7A6A4-D367-4055-BCCA-2DB2D4E34385}");
inline constexpr GUID IID_Iqx2FundNetValueEnum = qxcom::makeGuid("{717DDB47-2B81-4BC6-8A03-10A22A05544C}");

inline constexpr GUID IID_IProgressEvent = qxcom::makeGuid("{DE9B00F7-F303-494E-A4BA-7D75880D4BF9}");
inline constexpr GUID IID_Iqx2NeedUpdateEvent = qxcom::makeGuid("{3F00F1F6-60D2-40F4-8A9A-88325F958BF1}");
inline constexpr GUID IID_Iqx2DBObjectCallBack = qxcom::makeGuid("{EF06D679-5574-460D-AC6F-B5D0DB3F9C95}");
inline constexpr GUID IID_Iqx2DBUpgradeCallBack = qxcom::makeGuid("{F48E1E89-D0BE-41BB-8EE5-9EF6E8D5DDFF}");
inline constexpr GUID IID_Iqx2LoginFailedEvent = qxcom::makeGuid("{F9A8003D-0253-4A29-905C-98AC40BC6977}");

inline constexpr GUID IID_Iqx2CalculatorEnum = qxcom::makeGuid("{67A4BDBD-22AA-43B5-B927-CD4A89B9ECD0}");
inline constexpr GUID IID_Iqx2Calculator = qxcom::makeGuid("{F6B6C495-CD6F-4E01-9786-FCE91ADDA0C9}");
inline constexpr GUID IID_Iqx2SectorCalculator = qxcom::makeGuid("{021B43E7-CB6D-4767-AC43-78F42AFA2E84}");
inline constexpr GUID IID_Iqx2SectorTopDAREnum = qxcom::makeGuid("{3ADD7B1F-CAAE-48D6-93A0-16FBCF5B259B}");
inline constexpr GUID IID_Iqx2PB_ROEEnum = qxcom::makeGuid("{5AA4789C-1F15-4741-B050-792B87266FF2}");

struct IStockEnum;
struct Iqx2Stock;
struct ISector;
struct ISectorPack;
struct ICommonSession;
struct IChunkClient;
struct Iqx2FileTree;
struct Iqx2PersonalValue;
struct IProgressEvent;
struct Iqx2NeedUpdateEvent;
struct Iqx2DBObjectCallBack;
struct Iqx2DBUpgradeCallBack;
struct Iqx2Calculator;
struct Iqx2SectorCalculator;

// ---------------------------------------------------------------------------------
// Host context as the quote module sees it
// ---------------------------------------------------------------------------------

struct IAppContext : IUnknown {
  virtual HRESULT Get_Value(BSTR Name, BSTR* Result) = 0;
  // Obj is null when nothing answers.
  virtual HRESULT QueryService(GUID ServiceId, IUnknown** Obj) = 0;
};

// Declared only.
struct IQX50Plugin : IUnknown {
  virtual HRESULT Reserved3() = 0;
};

// ---------------------------------------------------------------------------------
// Quotes and stocks
// ---------------------------------------------------------------------------------

// Daily records prepared for one stock over all dates or for all stocks on one date.
// Index arguments count from 0.
struct IQuoteEnum : IUnknown {
  virtual HRESULT PrepareByDate(int32_t Date) = 0;
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_StockIDAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_DateAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_OpenAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_CloseAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_HighAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_VolumeAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_AmountAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_StateAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_LastCloseAt(int32_t Index, float* Result) = 0;
  virtual HRESULT PrepareByID(int32_t StockID) = 0;
  virtual HRESULT Get_TradeDateList(VARIANT* Result) = 0;
  virtual HRESULT Get_StockIDList(VARIANT* Result) = 0;
  virtual HRESULT Get_LowAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_iProgressHandler(IProgressEvent** Result) = 0;
  virtual HRESULT Set_iProgressHandler(IProgressEvent* Handler) = 0;
  virtual HRESULT CreateStockEnum(IStockEnum** Result) = 0;
  virtual HRESULT GetDateIndex(int32_t Date, int32_t* Result) = 0;
  virtual HRESULT Get_DRAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_TQAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_TotalDRAt(int32_t Index, float* Result) = 0;
  virtual HRESULT GetDateGlobalIndex(int32_t Date, int32_t* Result) = 0;
  virtual HRESULT Get_CountSkipPause(int32_t* Result) = 0;
  virtual HRESULT GetDateIndexSkipPause(int32_t Date, int32_t* Result) = 0;
  virtual HRESULT Get_DateSkipPauseAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_GlobalTradeDateList(VARIANT* Result) = 0;
  virtual HRESULT Get_LastTradeDateAt(int32_t Index, int32_t* Result) = 0;
};

// In-process access to the quote cache behind the enumerator.
struct IQuoteEnum2 : IQuoteEnum {
  virtual HRESULT Get_QuoteCache(QxQuoteCache** Result) = 0;
  virtual HRESULT Set_QuoteCache(QxQuoteCache* Cache) = 0;
  virtual int32_t GetRecordValue(int32_t StockID) = 0;                // direct
  virtual intptr_t PrepareRecent(int32_t StockID, int32_t Date) = 0;  // direct: a daily record's address or 0
  virtual const QxQuoteRecord* Get_ItemAt(int32_t Index) = 0;         // direct
  virtual QxQuoteCache* Get_QuoteCachePtr() = 0;                      // direct
  virtual int32_t Get_CacheCount() = 0;                               // direct: the cache's record capacity
  virtual int32_t Set_CacheCount(int32_t Limit) = 0;                  // direct: answers the previous one
  virtual void Refresh() = 0;                                         // direct: drops the cached daily records
  // direct: reads the sector packs of the shared database named by the two texts
  // into the quote cache and answers the cache's result.
  virtual int32_t OpenCache(const char* ShareName, const char* Database) = 0;
  virtual intptr_t ReadQuote(int32_t StockID, int32_t Date, int32_t Flag, int32_t Count) = 0;  // direct
  virtual int32_t Get_TradeDateCount() = 0;                                                    // direct
  virtual int32_t Get_TradeDateAt(int32_t Index) = 0;                                          // direct
  virtual int32_t GetTradeDateIndex(int32_t Date) = 0;                                         // direct
  // direct: the records of a date from the fast cache, as the address of an array of
  // Count record addresses; 0 and Count 0 when there are none.
  virtual intptr_t LookupQuote(int32_t Date, int32_t* Count) = 0;
  virtual void Flush() = 0;                                                  // direct: empties the cache's sector packs
  virtual int32_t ReadRange(int32_t StockID, int32_t From, int32_t To) = 0;  // direct
  virtual VARIANT_BOOL Get_Stock(int32_t StockID, Iqx2Stock** Result) = 0;   // direct
  // direct: the sector of that number (not a stock).
  virtual VARIANT_BOOL Get_StockAt(int32_t Index, ISector** Result) = 0;
  virtual VARIANT_BOOL GetSectorPackByGuid(GUID Guid, ISectorPack** Pack) = 0;   // direct
  virtual VARIANT_BOOL Get_SectorPackAt(int32_t Index, ISectorPack** Pack) = 0;  // direct
  virtual int32_t LoadSectorPacks() = 0;                                         // direct: the number of packs
  // direct: the stock's last ex-rights record dated on or before Date (with Exact,
  // only one dated Date); null when none.
  virtual const QxQuoteRecord* FindRecord(int32_t StockID, int32_t Date, int32_t Exact) = 0;
  // direct: the address of an array of the stock's ex-rights record addresses within
  // From..To; their number goes to *Out when Out is not null.
  virtual intptr_t FindRecordIndex(int32_t* Out, int32_t Key, int32_t From, int32_t To) = 0;
  // direct: as FindRecord over the share-capital records.
  virtual const QxQuoteRecord* FindRecordBefore(int32_t StockID, int32_t Date, int32_t Exact) = 0;
  // direct: as FindRecordIndex over the share-capital records.
  virtual intptr_t FindRecordIndexBefore(int32_t* Out, int32_t Key, int32_t From, int32_t To) = 0;
};

// The stock-information list of the local store.
struct IStockEnum : IUnknown {
  virtual HRESULT Prepare(int32_t* Result) = 0;
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_StockIDAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_CodeAt(int32_t Index, BSTR* Result) = 0;  // answers the stock's name
  virtual HRESULT Get_NameAt(int32_t Index, BSTR* Result) = 0;  // answers the stock's code
  virtual HRESULT Get_StockIDAt2(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_IsIndexAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Reserved10(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT FindStockID(int32_t StockID, int32_t* Result) = 0;
  virtual HRESULT FindByCode(BSTR Code, int32_t* Result) = 0;  // looks the text up among the names
  virtual HRESULT FindByName(BSTR Name, int32_t* Result) = 0;  // looks the text up among the codes
  virtual HRESULT Get_PinyinAt(int32_t Index, BSTR* Result) = 0;
};

struct IStockEnum2 : IStockEnum {
  virtual HRESULT Get_KindAt(int32_t Index, int32_t* Result) = 0;  // answers the first trade date
};

// One stock record; every operation is direct and the texts stay owned by the object.
struct Iqx2Stock : IUnknown {
  virtual int32_t Get_StockID() = 0;
  virtual int32_t Get_Kind() = 0;  // answers the first trade date
  virtual const char* Get_Code() = 0;
  virtual const char* Get_Name() = 0;
};

// ---------------------------------------------------------------------------------
// Sectors (boards) and sector packs
// ---------------------------------------------------------------------------------

struct ISector : IUnknown {
  virtual HRESULT Reserved3(int32_t Unused) = 0;
  virtual HRESULT Get_Code(int32_t* Result) = 0;
  virtual HRESULT Get_Name(BSTR* Result) = 0;
  virtual HRESULT Get_StockIDCount(int32_t* Result) = 0;
  virtual HRESULT Get_StockValue(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_SubSectorCount(int32_t* Result) = 0;
  virtual HRESULT Get_SubSector(int32_t Index, ISector** Result) = 0;
  virtual HRESULT Get_Parent(ISector** Result) = 0;
  virtual HRESULT RemoveSubSectorAt(int32_t Index) = 0;
  virtual HRESULT AddSubSector(GUID Guid, BSTR Name, ISector** Result) = 0;
  virtual HRESULT RemoveStockAt(int32_t Index) = 0;
  virtual HRESULT AddStock(int32_t StockID) = 0;
  virtual HRESULT Set_Name(BSTR Value) = 0;
  virtual HRESULT Reserved16(GUID Unused) = 0;
  virtual HRESULT Set_Code(int32_t Value) = 0;
  virtual HRESULT Get_Index(int32_t* Result) = 0;
  virtual HRESULT Get_ChangeCount(int32_t* Result) = 0;
};

struct ISectorPack : IUnknown {
  virtual HRESULT Get_RootSector(ISector** Result) = 0;
  virtual HRESULT Get_Name(BSTR* Result) = 0;
  virtual HRESULT Get_Description(BSTR* Result) = 0;
  virtual HRESULT Get_Guid(GUID* Result) = 0;
  virtual HRESULT Set_Name(BSTR Value) = 0;
  virtual HRESULT Reserved8(int32_t Unused) = 0;
  virtual HRESULT Reserved9(BSTR* Owner) = 0;  // read by callers as the pack owner's user name
  virtual HRESULT Reserved10(BSTR Owner) = 0;  // CreatePack passes the owner here
};

struct ISectorPackEnum : IUnknown {
  virtual HRESULT Get_PackByGuid(GUID Guid, ISectorPack** Result) = 0;
  virtual HRESULT Refresh(int32_t* Count) = 0;
  virtual HRESULT Get_Item(int32_t Index, ISectorPack** Result) = 0;
  virtual HRESULT SavePack(ISectorPack* Pack) = 0;
  virtual HRESULT CreatePack(GUID Guid, BSTR Name, BSTR Owner, ISectorPack** Result) = 0;
  virtual HRESULT DeletePack(GUID Guid) = 0;
  virtual QxQuoteCache* Get_Store() = 0;                                                 // direct
  virtual void Set_Store(QxQuoteCache* Store) = 0;                                       // direct
  virtual ISectorPack* ImportPack(GUID Guid, const char* Text1, const char* Text2) = 0;  // direct, one reference
  virtual int32_t Open(const char* Path1, const char* Path2) = 0;                        // direct
  virtual void Close() = 0;                                                              // direct
};

// ---------------------------------------------------------------------------------
// Caches and indicators
// ---------------------------------------------------------------------------------

// Every operation is direct; the factory keeps what it makes until it goes.
struct Iqx2CacheFactory : IUnknown {
  virtual QxQuoteCache* CreateQuoteCache(const char* ShareName, const char* Database) = 0;
  virtual QxIndexCache* CreateIndexCache(const char* ShareName, const char* Database) = 0;
  // An indicator cache over one hash database; callers hand it to Iqx2IndexCache.Set_Cache.
  virtual QxIndexCache* CreateSharedQuoteCache(const char* ShareName, const char* Database) = 0;
};

// A byte store by key.
struct Iqx2CacheEnum : IUnknown {
  virtual HRESULT Put(BSTR Key, const void* Data, int32_t Length) = 0;
  virtual HRESULT Get(BSTR Key, const void** Data, int32_t* Length) = 0;
  virtual HRESULT Clear() = 0;
};

// Indicator values per stock, date and indicator pack. Value blocks and arrays
// handed out stay owned by the indicator cache.
struct Iqx2IndexCache : IUnknown {
  virtual HRESULT GetValues(int32_t StockID, int32_t Date, BSTR PackName, int32_t* Length, const void** Values) = 0;
  virtual HRESULT GetValueArray(int32_t StockID, BSTR PackName, int32_t* Count, const int32_t** Dates,
                                const void* const** Values) = 0;
  // Across every stock of the quote cache on one date.
  virtual HRESULT GetValueArray2(int32_t Date, BSTR PackName, int32_t* Count, const int32_t** StockIDs,
                                 const void* const** Values) = 0;
  virtual HRESULT Get_Cache(QxIndexCache** Result) = 0;
  virtual HRESULT Set_Cache(QxIndexCache* Cache) = 0;
  virtual HRESULT Get_QuoteSource(QxQuoteCache** Result) = 0;
  virtual HRESULT Set_QuoteSource(QxQuoteCache* Source) = 0;
  virtual int32_t Get_TrimFlag() = 0;                                                          // direct
  virtual int32_t Set_TrimFlag(int32_t Value) = 0;                                             // direct
  virtual int32_t GetDateValue(int32_t Key) = 0;                                               // direct
  virtual int32_t GetDateValue2(int32_t Key) = 0;                                              // direct
  virtual intptr_t GetValue(int32_t StockID, int32_t Date, BSTR PackName, int32_t* Size) = 0;  // direct
  virtual int32_t Get_ItemLimit() = 0;                                                         // direct
  virtual int32_t Set_ItemLimit(int32_t Limit) = 0;                                            // direct
  // direct: the address of the stock's progress record of that pack, 0 when none.
  virtual intptr_t FindPackEntry(int32_t StockID, BSTR PackName) = 0;
  virtual void Clear() = 0;                    // direct
  virtual int32_t HasPack(BSTR PackName) = 0;  // direct
  virtual intptr_t Get_PackInfo(int32_t StockID, int32_t Date, int32_t PackNo, int32_t Flag,
                                int32_t* Size) = 0;  // direct
  virtual intptr_t Get_PackInfo2(int32_t StockID, int32_t Quarter, int32_t PackNo, int32_t Unused,
                                 int32_t* Size) = 0;  // direct
  // direct: as FindPackEntry with an 8-bit pack name.
  virtual intptr_t Get_PackPath(int32_t StockID, const char* PackName) = 0;
  virtual int32_t IndexOfPack(const char* PackName) = 0;       // direct
  virtual int32_t RegisterPackName(const char* PackName) = 0;  // direct
  // direct: stores a copy of the value block for (stock, date, pack).
  virtual void GetValues5(int32_t StockID, int32_t Date, int32_t PackNo, const void* Value, int32_t Length) = 0;
};

// The indicator calculation.
struct Iqx2IndexFactory : IUnknown {
  virtual HRESULT AddIndexName(BSTR Name) = 0;
  virtual HRESULT AddStockID(int32_t StockID) = 0;
  virtual HRESULT AddDate(int32_t Date) = 0;
  virtual HRESULT Calculate(IProgressEvent* Sink, int32_t Mode, int32_t A, int32_t B) = 0;
  virtual HRESULT Get_IndexCache(QxIndexCache** Result) = 0;
  virtual HRESULT Set_IndexCache(QxIndexCache* Cache) = 0;
  virtual HRESULT Prepare() = 0;  // flushes and empties the engine's caches
  virtual HRESULT Clear() = 0;
  // The engine's array of 8-byte result entries and their number.
  virtual HRESULT Get_Value(const void** Entries, int32_t* Count) = 0;
  virtual QxIndexCache* Get_Reader() = 0;                             // direct
  virtual QxIndexCache* Set_Reader(QxIndexCache* Reader) = 0;         // direct: answers the old one
  virtual QxEngineObject* Get_EngineObject() = 0;                     // direct
  virtual QxEngineObject* Set_EngineObject(QxEngineObject* Obj) = 0;  // direct: answers the old one
};

struct Iqx2IndexFactory2 : Iqx2IndexFactory {
  // StartDate 0: from where the indicator cache ends.
  virtual HRESULT CalculateRange(const char* PackName, int32_t StockID, int32_t EndDate, int32_t StartDate,
                                 VARIANT_BOOL Force) = 0;
  virtual HRESULT CalculateAll(IProgressEvent* Sink, int32_t A, int32_t B) = 0;
  virtual HRESULT Get_State(int32_t* Result) = 0;
};

// The chip (cost) distribution of one stock on one date.
struct Iqx2CostDistributionEnum : IUnknown {
  virtual HRESULT Reserved3(int32_t Unused) = 0;
  virtual HRESULT Reserved4(int32_t Unused) = 0;
  virtual HRESULT Reserved5(int32_t Unused) = 0;
  virtual HRESULT Reserved6(int32_t Unused) = 0;
  virtual HRESULT Prepare(int32_t StockID) = 0;
  virtual HRESULT Set_Date(int32_t Date) = 0;
  virtual HRESULT Get_Date(int32_t* Result) = 0;
  virtual HRESULT Calculate() = 0;
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Set_Decay(int32_t Value) = 0;
  virtual HRESULT Get_MinPrice(float* Result) = 0;
  virtual HRESULT Get_MaxPrice(float* Result) = 0;
  virtual HRESULT Get_PriceArray(VARIANT* Result) = 0;
  virtual HRESULT Get_VolumeArray(VARIANT* Result) = 0;
  virtual HRESULT Get_Array3(VARIANT* Result) = 0;
  virtual HRESULT Get_Array4(VARIANT* Result) = 0;
  virtual HRESULT Get_Array5(VARIANT* Result) = 0;
  virtual HRESULT Get_PriceAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_VolumeAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_Value3At(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_Value4At(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_Value5At(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_ProfitRatio(float* Result) = 0;
  virtual HRESULT Get_Step(int32_t* Result) = 0;
};

struct Iqx2CostDistributionEnum2 : Iqx2CostDistributionEnum {
  virtual HRESULT Get_QuoteEnum(QxQuoteCache** Result) = 0;
  virtual HRESULT Set_QuoteEnum(QxQuoteCache* Source) = 0;
};

// Reads the quote file through a call-back.
struct Iqx2StockQuoteObject : IUnknown {
  virtual HRESULT Set_Callback(Iqx2DBObjectCallBack* Sink) = 0;
  virtual HRESULT Open() = 0;
  virtual HRESULT Read(int32_t* V1, int32_t* V2, int32_t* V3, int32_t* V4, int32_t* V5, int32_t* V6) = 0;
};

// The local-store upgrader.
struct Iqx2DBUpgrader : IUnknown {
  virtual HRESULT DumpDatabase(BSTR Source, BSTR Dump, int32_t Unused) = 0;
  virtual HRESULT LoadDatabase(BSTR Dump, BSTR Target, int32_t Unused) = 0;
  virtual void Upgrade(Iqx2DBUpgradeCallBack* Callback) = 0;  // direct
};

// ---------------------------------------------------------------------------------
// Login, sessions and downloads
// ---------------------------------------------------------------------------------

struct ICommonSessionFactory : IUnknown {
  virtual HRESULT CreateSession(BSTR User, BSTR Password, ICommonSession** Result) = 0;
  virtual HRESULT Get_NeedUpdateEvent(Iqx2NeedUpdateEvent** Result) = 0;
  virtual HRESULT Set_NeedUpdateEvent(Iqx2NeedUpdateEvent* Sink) = 0;
  virtual HRESULT CreateSessionWithKey(BSTR User, BSTR Password, BSTR UserKey, ICommonSession** Result) = 0;
  // direct: the round trip in milliseconds, -1 on failure.
  virtual int32_t TestRouter(const char* Address) = 0;
};

struct ICommonSession : IUnknown {
  virtual HRESULT Reserved3(int32_t A, int32_t B) = 0;
  virtual HRESULT CreateChunkClient(BSTR Name, IChunkClient** Result) = 0;
  virtual HRESULT UpdateUserKey(BSTR Value1, BSTR Value2) = 0;
};

// A download client for one kind of chunk.
struct IChunkClient : IUnknown {
  virtual HRESULT Get_DueChunks(VARIANT* Result) = 0;
  virtual HRESULT Download(int32_t Unused) = 0;
  virtual HRESULT Reserved5(int32_t Unused) = 0;
  virtual HRESULT Get_ProgressEvent(IProgressEvent** Result) = 0;
  virtual HRESULT Set_ProgressEvent(IProgressEvent* Sink) = 0;
  virtual HRESULT AddRequest(int32_t ChunkID, int32_t Force) = 0;
  virtual HRESULT Get_RequestCount(int32_t* Result) = 0;
  // Typed clients write the downloaded chunks into the local store; the generic
  // client deletes its temporary download files.
  virtual HRESULT RemoveTempFiles() = 0;
  virtual HRESULT Get_Progress(double* Done, double* Total) = 0;
  // The ids of every chunk the client knows, ascending.
  virtual HRESULT CheckUpdate(VARIANT* Result) = 0;
  virtual HRESULT Reserved13(int32_t Unused) = 0;
  virtual HRESULT Clear() = 0;
};

struct IStockQuoteChunkClient : IChunkClient {
  // The base-data and finance update, with the flag.
  virtual HRESULT DownloadQuotes(int32_t Flag) = 0;
};

struct IHomeworkChunkClient : IChunkClient {
  virtual HRESULT DownloadHomework() = 0;  // downloads the course chunk
  virtual HRESULT DownloadHomeworkIndex() = 0;
};

struct Iqx2FundNetValueClient : IChunkClient {};

struct Iqx2FundStockClient : IChunkClient {};

// Declared only: no session makes one.
struct IFinanceClient : IChunkClient {};

// The program-update download.
struct Iqx2UpdateClient : IUnknown {
  virtual HRESULT GetFileTree(BSTR LocalFolder, BSTR StagingFolder, Iqx2FileTree** Result) = 0;
  // Node: any object that answers Iqx2FileTree.
  virtual HRESULT Download(IUnknown* Node) = 0;
  // Router: host name, a colon and the port.
  virtual HRESULT Connect(BSTR User, BSTR Password, BSTR Router) = 0;
  virtual HRESULT Get_ProgressEvent(IProgressEvent** Result) = 0;
  virtual HRESULT Set_ProgressEvent(IProgressEvent* Sink) = 0;
  virtual HRESULT Get_FileEvent(IProgressEvent** Result) = 0;
  virtual HRESULT Set_FileEvent(IProgressEvent* Sink) = 0;
};

// One node of the update file tree. The comments say what the quote module answers.
struct Iqx2FileTree : IUnknown {
  virtual HRESULT Get_ChildCount(int32_t* Result) = 0;
  virtual HRESULT Get_Child(int32_t Index, Iqx2FileTree** Result) = 0;
  virtual HRESULT Get_Path(BSTR* Result) = 0;         // local path
  virtual HRESULT Get_LocalPath(BSTR* Result) = 0;    // name
  virtual HRESULT Get_Count(int32_t* Result) = 0;     // need-download flag
  virtual HRESULT Set_Count(int32_t Value) = 0;       // need-download flag
  virtual HRESULT Get_Size(int32_t* Result) = 0;      // present locally
  virtual HRESULT Get_Time(int32_t* Result) = 0;      // present remotely
  virtual HRESULT Get_Checksum(int32_t* Result) = 0;  // remote size
  virtual HRESULT Get_Version(int32_t* Result) = 0;   // local size
  virtual HRESULT Get_Flags(int32_t* Result) = 0;     // is a folder
};

// ---------------------------------------------------------------------------------
// Per-user values, user information, classroom, institution watch, funds
// ---------------------------------------------------------------------------------

struct Iqx2PersonalValueEnum : IUnknown {
  virtual HRESULT Get_PersonalValue(BSTR UserName, Iqx2PersonalValue** Result) = 0;
};

struct Iqx2PersonalValue : IUnknown {
  virtual HRESULT Get_Value(BSTR Key, BSTR* Result) = 0;
  virtual HRESULT Set_Value(BSTR Key, BSTR Value) = 0;
};

struct Iqx2UserInfoEnum : IUnknown {
  virtual HRESULT Prepare(BSTR UserName) = 0;
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_UserName(BSTR* Result) = 0;
  virtual HRESULT Get_Text(BSTR* Result) = 0;
  virtual HRESULT Get_Value1(double* Result) = 0;
  virtual HRESULT Get_Value2(double* Result) = 0;
  virtual HRESULT Get_Level(int32_t* Result) = 0;
};

struct Iqx2HomeworkEnum : IUnknown {
  virtual HRESULT Prepare(int32_t ClassID, int32_t Date, int32_t* Value, BSTR* Lesson, BSTR* Text2,
                          BSTR* ServiceText) = 0;
  virtual HRESULT Reserved4(int32_t Unused) = 0;
  // The class's lesson dates, ascending.
  virtual HRESULT PrepareIndex(int32_t ClassID, VARIANT* Dates) = 0;
};

struct Iqx2CourseEnum : IUnknown {
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_IDAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_TitleAt(int32_t Index, BSTR* Result) = 0;
  virtual HRESULT Prepare() = 0;
  virtual HRESULT Get_UrlAt(int32_t Index, BSTR* Result) = 0;
  virtual HRESULT Get_DateAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_TypeAt(int32_t Index, int32_t* Result) = 0;
};

struct Iqx2CCTVDataEnum : IUnknown {
  virtual HRESULT Prepare() = 0;
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_Value0At(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_Value1At(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_Value2At(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_Value3At(int32_t Index, int32_t* Result) = 0;
};

struct Iqx2FundEnum : IUnknown {
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_FundIDAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_FundNameAt(int32_t Index, BSTR* Result) = 0;
  virtual HRESULT Get_FundCodeAt(int32_t Index, BSTR* Result) = 0;
  virtual HRESULT Get_Count2(int32_t* Result) = 0;
  virtual HRESULT Get_ID2At(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_Text2At(int32_t Index, BSTR* Result) = 0;
  virtual HRESULT Prepare() = 0;
  virtual HRESULT FindFund(int32_t FundID, int32_t* Result) = 0;
  virtual HRESULT FindFund2(int32_t GroupID, int32_t* Result) = 0;
  virtual HRESULT Reserved13(int32_t A, int32_t B) = 0;
  virtual HRESULT Get_TypeAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_Value8At(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_Info(int32_t GroupID, VARIANT* Result) = 0;
  virtual HRESULT Get_Value32At(int32_t Index, int32_t* Result) = 0;
};

// Fund holdings of one quarter; the comments name the holding field each slot answers.
struct Iqx2FundStockEnum : IUnknown {
  virtual HRESULT Prepare(int32_t Quarter) = 0;
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_FundIDAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_StockIDAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_SharesAt(int32_t Index, float* Result) = 0;  // market value of the holding
  virtual HRESULT Get_ValueAt(int32_t Index, float* Result) = 0;   // shares held
  virtual HRESULT Get_RatioAt(int32_t Index, float* Result) = 0;   // share price
  virtual HRESULT Get_DateAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_Value7At(int32_t Index, float* Result) = 0;  // float shares of the stock
  virtual HRESULT FindFund(int32_t StockID, VARIANT* Positions) = 0;
  virtual HRESULT FindStock(int32_t FundID, VARIANT* Positions) = 0;
  virtual HRESULT FindHolding(int32_t FundID, int32_t StockID, int32_t* Index) = 0;
  virtual HRESULT Get_QuarterList(VARIANT* Quarters) = 0;
};

struct Iqx2FundNetValueEnum : IUnknown {
  virtual HRESULT Prepare(int32_t Date) = 0;
  virtual HRESULT PrepareByFund(int32_t FundID) = 0;
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  virtual HRESULT Get_NetValueAt(int32_t Index, float* Result) = 0;
  virtual HRESULT Get_ValueFundIDAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_ValueDateAt(int32_t Index, int32_t* Result) = 0;
  virtual HRESULT Get_FlagAt(int32_t Index, int32_t* Result) = 0;  // sign-extended: 255 reads as -1
};

// ---------------------------------------------------------------------------------
// Call-backs that plug-ins implement and the quote module calls
// ---------------------------------------------------------------------------------

struct IProgressEvent : IUnknown {
  virtual HRESULT OnBegin(BSTR Text) = 0;  // an operation starts
  virtual HRESULT OnEnd(BSTR Text) = 0;    // the operation ended
  virtual HRESULT OnProgress(int32_t Position, int32_t Total, BSTR Text1, BSTR Text2) = 0;
  virtual HRESULT Get_Canceled(int32_t* Result) = 0;  // non-zero stops the operation
  virtual HRESULT Set_Canceled(int32_t Value) = 0;
};

struct Iqx2NeedUpdateEvent : IUnknown {
  virtual HRESULT OnNeedUpdate(BSTR Text) = 0;
};

// One record of a traversal: two 8-byte items as 32-bit halves, a flag the sink may
// set, the two halves of a result (0 on entry; taken when the flag is set) and the
// record's number.
struct Iqx2DBObjectCallBack : IUnknown {
  virtual HRESULT OnObject(uint32_t Item1Low, uint32_t Item1High, uint32_t Item2Low, uint32_t Item2High, int32_t* Flag,
                           uint32_t* ResultLow, uint32_t* ResultHigh, int32_t Number) = 0;
};

struct Iqx2DBUpgradeCallBack : IUnknown {
  virtual HRESULT OnUpgradeStep(BSTR Text) = 0;  // names the repair about to run
  virtual HRESULT Reserved4() = 0;
};

// Declared only.
struct Iqx2LoginFailedEvent : IUnknown {
  virtual HRESULT Reserved3() = 0;
};

// ---------------------------------------------------------------------------------
// Calculators: implemented by no deliverable. The operations that the magic-cube and
// alive-spot plug-ins call are named; the others keep their places as reserved slots.
// ---------------------------------------------------------------------------------

struct Iqx2CalculatorEnum : IUnknown {
  virtual HRESULT CreateCalculator(Iqx2Calculator** Result) = 0;
  virtual HRESULT CreateSectorCalculator(Iqx2SectorCalculator** Result) = 0;
};

struct Iqx2Calculator : IUnknown {
  virtual HRESULT Set_StockID(int32_t StockID) = 0;
  virtual HRESULT AddIndex(BSTR DataSource) = 0;
  virtual HRESULT Calculate() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
};

struct Iqx2SectorCalculator : IUnknown {
  virtual HRESULT AddSectorPack(GUID Pack) = 0;
  virtual HRESULT AddIndex(BSTR DataSource) = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Set_ProgressEvent(IProgressEvent* Sink) = 0;
  virtual HRESULT Calculate() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
};

// Declared only.
struct Iqx2SectorTopDAREnum : IUnknown {};
struct Iqx2PB_ROEEnum : IUnknown {};
