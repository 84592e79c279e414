// Every interface keeps the operation order that its callers and implementers
// number: slot 0-2 are IUnknown's, 3-6 IDispatch's for a dual interface, then the
// own operations after the parent's. The table checks the last slot of every
// interface (so a missing or extra operation shows) and every slot that other parts
// of the system call by another name.
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/interfaces/qxhostTask_TLB.h"
#include "qx2base/interfaces/vknQuery_TLB.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte
// offset of its vtable entry in its first word.
template <class Member>
std::ptrdiff_t slotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof words);
  return (words[0] - 1) / std::ptrdiff_t(sizeof(void*));
}

struct SlotCase {
  const char* operation;
  std::ptrdiff_t slot;
  std::ptrdiff_t expected;
};

#define SLOT(Interface, Operation, n) \
  SlotCase { #Interface "." #Operation, slotOf(&Interface::Operation), n }

TEST(SlotOrder, OperationsSitInTheirNumberedSlots) {
  const SlotCase cases[] = {
      SLOT(IvknQueryTool, Set_CallBack, 19),
      SLOT(IvknQueryProcessor, GetCaption, 10),
      SLOT(IvknQueryCallBack, DoQueryResult, 7),
      SLOT(Iqx2Plugin2, AllPluginsInitialized, 10),
      SLOT(Iqx2Plugin3, GetPluginCaption, 12),
      SLOT(Iqx2AppContext, RemoveHook, 11),
      SLOT(Iqx2AppHook, ProcessMessage, 3),
      SLOT(IqxLog, LogEx, 4),
      SLOT(Iqx2LogFactory, GetLog, 7),
      SLOT(Iqx2ConfigFactory, GetUserConfig, 8),
      SLOT(Iqx2Config, Save, 14),
      SLOT(Iqx2CurrentUser, Get_UserID, 13),
      SLOT(IqxHostInfo, Get_Info5, 8),
      SLOT(Iqxshell, SetReadyLevel, 10),
      SLOT(IqxFrameManager, UpdateFrame, 13),
      SLOT(IqxFrame, Get_DControl, 14),
      SLOT(Iqx2MenuAction, DoDblClick, 8),
      SLOT(Iqx2SubMenuAction, Reserved10, 10),
      SLOT(Iqx2MenuItem, Get_VisibleIndex, 26),
      SLOT(Iqx2SubMenuItem, AddSubMenuWithOrder, 39),
      SLOT(Iqx2MessageBox, Set_Event, 16),
      SLOT(Iqx2ProgressMessageBox, Get_Progress, 17),  // also called Get_Position
      SLOT(Iqx2ProgressMessageBox, Set_Progress, 18),  // also called Set_Position
      SLOT(Iqx2MessageBoxEvent, OnClose, 10),
      SLOT(Iqx2CmdLineProcessor, Get_Caption, 5),
      SLOT(Iqx2CmdLineProcessorManager, ProcessCmdLine, 9),
      SLOT(Iqx2IndexCalculateDialog, Execute, 11),
      SLOT(Iqx2tools, CreateStkIDs2, 11),
      SLOT(IStkIDs, Get_Spell, 15),
      SLOT(Iqx2StkIDs, Set_UserData, 18),
      SLOT(Iqx2DateServer, Set_DateTags, 33),
      SLOT(Iqx2DateClient, DoCurrentDateChanged, 12),
      SLOT(Iqx2KlineDataEnum, Get_Max, 10),
      SLOT(Iqx2KlineSimpleCanvas, Set_FallingColor, 16),
      SLOT(Iqx2ValuePosMapper, Get_MaxPos, 13),
      SLOT(Iqx2DatePosMapper, Get_DateCount, 13),
      SLOT(Iqx2ValueEnum, GetMinMax, 15),
      SLOT(Iqx2ValueDrawer, DrawLine, 8),
      SLOT(Iqx2KlineDrawer, Get_ValuePosMapper, 12),
      SLOT(Iqx2KlineDrawEvent, DoAfterDraw, 10),
      SLOT(Iqx2KlineFrameFactory, Clear, 9),
      SLOT(Iqx2MarketBrowserFactory, Clear, 9),
      SLOT(Iqx2BrowseForBoard, Get_SectorName, 23),
      SLOT(Iqx2CreateNewBoard, AppendStock, 10),  // also called AddStock
      SLOT(Iqx2CreateNewBoard, AddStockIDs, 17),
      SLOT(Iqx2StandardQueryTool, Get_SelectedStockID, 23),
      SLOT(Iqx2StockQueryProcessor, Set_IgnoreEmptyText, 13),
      SLOT(Iqx2DateQueryProcessor, GetItemDate, 11),
      SLOT(Iqx2ThreadTask, tm_CancelTask, 16),
      SLOT(Iqx2ThreadTaskManager, SetTaskPriority, 10),
      SLOT(IAppContext, QueryService, 4),
      SLOT(IQX50Plugin, Reserved3, 3),
      SLOT(IQuoteEnum, Get_LastTradeDateAt, 30),
      SLOT(IQuoteEnum2, Get_CacheCount, 37),         // also called Get_CacheCapacity
      SLOT(IQuoteEnum2, Set_CacheCount, 38),         // also called SetCacheCapacity, Set_CacheCapacity
      SLOT(IQuoteEnum2, Refresh, 39),                // also called ClearCache
      SLOT(IQuoteEnum2, OpenCache, 40),              // also called OpenSectorPacks
      SLOT(IQuoteEnum2, Flush, 46),                  // also called ClearSectorPacks
      SLOT(IQuoteEnum2, Get_StockAt, 49),            // also called Get_SectorByID
      SLOT(IQuoteEnum2, FindRecord, 53),             // also called FindRightInfo
      SLOT(IQuoteEnum2, FindRecordIndex, 54),        // also called GetRightInfos
      SLOT(IQuoteEnum2, FindRecordBefore, 55),       // also called FindCapitalInfo
      SLOT(IQuoteEnum2, FindRecordIndexBefore, 56),  // also called GetCapitalInfos
      SLOT(IStockEnum, Get_CodeAt, 6),               // also called Get_NameAt
      SLOT(IStockEnum, Get_NameAt, 7),               // also called Get_CodeAt
      SLOT(IStockEnum, FindByCode, 12),              // also called FindByName
      SLOT(IStockEnum, FindByName, 13),              // also called FindByCode
      SLOT(IStockEnum, Get_PinyinAt, 14),
      SLOT(IStockEnum2, Get_KindAt, 15),  // also called Get_FirstDateAt
      SLOT(Iqx2Stock, Get_Kind, 4),       // also called Get_FirstDate
      SLOT(Iqx2Stock, Get_Name, 6),
      SLOT(ISector, Get_StockIDCount, 6),    // also called Get_StockCount
      SLOT(ISector, Get_StockValue, 7),      // also called Get_Stock, Get_StockAt
      SLOT(ISector, RemoveSubSectorAt, 11),  // also called RemoveSubSector
      SLOT(ISector, RemoveStockAt, 13),      // also called RemoveStock
      SLOT(ISector, Get_ChangeCount, 19),
      SLOT(ISectorPack, Reserved9, 9),    // also called Get_Owner
      SLOT(ISectorPack, Reserved10, 10),  // also called Set_Owner
      SLOT(ISectorPackEnum, Close, 13),
      SLOT(Iqx2CacheFactory, CreateSharedQuoteCache, 5),  // also called CreateHashIndexCache
      SLOT(Iqx2CacheEnum, Clear, 5),
      SLOT(Iqx2IndexCache, Get_QuoteSource, 8),      // also called Get_QuoteCache
      SLOT(Iqx2IndexCache, Set_QuoteSource, 9),      // also called AttachQuoteCache, Set_QuoteCache
      SLOT(Iqx2IndexCache, Get_TrimFlag, 10),        // also called Get_WriteBack
      SLOT(Iqx2IndexCache, Set_TrimFlag, 11),        // also called SetOption, Set_WriteBack
      SLOT(Iqx2IndexCache, GetDateValue, 12),        // also called IndexOfKey
      SLOT(Iqx2IndexCache, GetDateValue2, 13),       // also called IndexOfKey2
      SLOT(Iqx2IndexCache, Get_ItemLimit, 15),       // also called Get_MaxItems
      SLOT(Iqx2IndexCache, Set_ItemLimit, 16),       // also called SetLimit, Set_MaxItems
      SLOT(Iqx2IndexCache, FindPackEntry, 17),       // also called GetProgress
      SLOT(Iqx2IndexCache, Get_PackInfo, 20),        // also called FindValue, GetValueByID
      SLOT(Iqx2IndexCache, Get_PackInfo2, 21),       // also called GetQuarterValue
      SLOT(Iqx2IndexCache, Get_PackPath, 22),        // also called GetPackHeader, GetProgressA
      SLOT(Iqx2IndexCache, IndexOfPack, 23),         // also called HasPackA
      SLOT(Iqx2IndexCache, RegisterPackName, 24),    // also called RegisterPack
      SLOT(Iqx2IndexCache, GetValues5, 25),          // also called PutValue
      SLOT(Iqx2IndexFactory, Prepare, 9),            // also called FlushCaches
      SLOT(Iqx2IndexFactory, Get_EngineObject, 14),  // also called Get_Progress
      SLOT(Iqx2IndexFactory, Set_EngineObject, 15),  // also called Set_Progress
      SLOT(Iqx2IndexFactory2, Get_State, 18),
      SLOT(Iqx2CostDistributionEnum, Set_Decay, 12),        // also called Set_Count
      SLOT(Iqx2CostDistributionEnum, Get_MinPrice, 13),     // also called Get_HighPrice
      SLOT(Iqx2CostDistributionEnum, Get_MaxPrice, 14),     // also called Get_LowPrice
      SLOT(Iqx2CostDistributionEnum, Get_PriceArray, 15),   // also called Get_ShareArray
      SLOT(Iqx2CostDistributionEnum, Get_VolumeArray, 16),  // also called Get_CumShareArray
      SLOT(Iqx2CostDistributionEnum, Get_PriceAt, 20),      // also called Get_ShareAt
      SLOT(Iqx2CostDistributionEnum, Get_VolumeAt, 21),     // also called Get_CumShareAt
      SLOT(Iqx2CostDistributionEnum, Get_ProfitRatio, 25),  // also called Get_PeakShare
      SLOT(Iqx2CostDistributionEnum, Get_Step, 26),         // also called Get_Ready
      SLOT(Iqx2CostDistributionEnum2, Get_QuoteEnum, 27),   // also called Get_QuoteCache
      SLOT(Iqx2CostDistributionEnum2, Set_QuoteEnum, 28),   // also called Set_QuoteCache
      SLOT(Iqx2StockQuoteObject, Read, 5),
      SLOT(Iqx2DBUpgrader, DumpDatabase, 3),  // also called DumpToFile
      SLOT(Iqx2DBUpgrader, LoadDatabase, 4),  // also called LoadFromFile
      SLOT(Iqx2DBUpgrader, Upgrade, 5),
      SLOT(ICommonSessionFactory, TestRouter, 7),
      SLOT(ICommonSession, UpdateUserKey, 5),
      SLOT(IChunkClient, Get_DueChunks, 3),     // also called GetChangedChunks, GetUpdatedChunks
      SLOT(IChunkClient, RemoveTempFiles, 10),  // also called Commit, SaveDownloaded
      SLOT(IChunkClient, CheckUpdate, 12),      // also called GetAllChunks, GetChunkIDs
      SLOT(IChunkClient, Clear, 14),
      SLOT(IStockQuoteChunkClient, DownloadQuotes, 15),  // also called UpdateStockInfo
      SLOT(IHomeworkChunkClient, DownloadHomework, 15),  // also called DownloadCourse
      SLOT(IHomeworkChunkClient, DownloadHomeworkIndex, 16),
      SLOT(Iqx2UpdateClient, Set_FileEvent, 9),
      SLOT(Iqx2FileTree, Get_ChildCount, 3),  // also called Get_Count
      SLOT(Iqx2FileTree, Get_Path, 5),        // also called Get_LocalPath
      SLOT(Iqx2FileTree, Get_LocalPath, 6),   // also called Get_Name, Get_NodeName
      SLOT(Iqx2FileTree, Get_Count, 7),       // also called Get_Changed, Get_NeedDownload
      SLOT(Iqx2FileTree, Set_Count, 8),       // also called Set_NeedDownload
      SLOT(Iqx2FileTree, Get_Size, 9),        // also called Get_LocalExists
      SLOT(Iqx2FileTree, Get_Time, 10),       // also called Get_RemoteExists
      SLOT(Iqx2FileTree, Get_Checksum, 11),   // also called Get_FileSize, Get_RemoteSize
      SLOT(Iqx2FileTree, Get_Version, 12),    // also called Get_LocalSize
      SLOT(Iqx2FileTree, Get_Flags, 13),      // also called Get_IsDirectory, Get_IsFolder
      SLOT(Iqx2PersonalValueEnum, Get_PersonalValue, 3),
      SLOT(Iqx2PersonalValue, Set_Value, 4),
      SLOT(Iqx2UserInfoEnum, Get_Level, 9),
      SLOT(Iqx2HomeworkEnum, Prepare, 3),       // also called GetHomework
      SLOT(Iqx2HomeworkEnum, PrepareIndex, 5),  // also called GetHomeworkDates
      SLOT(Iqx2CourseEnum, Get_TypeAt, 9),
      SLOT(Iqx2CCTVDataEnum, Get_Value0At, 5),  // also called Get_DateAt
      SLOT(Iqx2CCTVDataEnum, Get_Value1At, 6),  // also called Get_BullishAt
      SLOT(Iqx2CCTVDataEnum, Get_Value2At, 7),  // also called Get_BearishAt
      SLOT(Iqx2CCTVDataEnum, Get_Value3At, 8),
      SLOT(Iqx2FundEnum, Get_FundNameAt, 5),             // also called Get_NameAt
      SLOT(Iqx2FundEnum, Get_FundCodeAt, 6),             // also called Get_CodeAt
      SLOT(Iqx2FundEnum, Get_Count2, 7),                 // also called Get_GroupCount
      SLOT(Iqx2FundEnum, Get_ID2At, 8),                  // also called Get_GroupIDAt
      SLOT(Iqx2FundEnum, Get_Text2At, 9),                // also called Get_GroupNameAt
      SLOT(Iqx2FundEnum, FindFund2, 12),                 // also called FindGroup
      SLOT(Iqx2FundEnum, Get_TypeAt, 14),                // also called Get_FundGroupAt
      SLOT(Iqx2FundEnum, Get_Value8At, 15),              // also called Get_FundKindAt
      SLOT(Iqx2FundEnum, Get_Info, 16),                  // also called GetFundsOfGroup
      SLOT(Iqx2FundEnum, Get_Value32At, 17),             // also called Get_GroupValueAt
      SLOT(Iqx2FundStockEnum, Get_SharesAt, 7),          // also called Get_HoldValueAt, Get_ValueAt
      SLOT(Iqx2FundStockEnum, Get_ValueAt, 8),           // also called Get_HoldSharesAt, Get_SharesAt
      SLOT(Iqx2FundStockEnum, Get_RatioAt, 9),           // also called Get_PriceAt
      SLOT(Iqx2FundStockEnum, Get_Value7At, 11),         // also called Get_FloatSharesAt
      SLOT(Iqx2FundStockEnum, FindFund, 12),             // also called FindByStock, FindStock
      SLOT(Iqx2FundStockEnum, FindStock, 13),            // also called FindByFund, FindFund
      SLOT(Iqx2FundStockEnum, FindHolding, 14),          // also called IndexOfHolding
      SLOT(Iqx2FundStockEnum, Get_QuarterList, 15),      // also called GetReportList
      SLOT(Iqx2FundNetValueEnum, Prepare, 3),            // also called PrepareByDate, PrepareOnDate
      SLOT(Iqx2FundNetValueEnum, PrepareByFund, 4),      // also called Prepare
      SLOT(Iqx2FundNetValueEnum, Get_ValueFundIDAt, 7),  // also called Get_FundAt, Get_FundIDAt
      SLOT(Iqx2FundNetValueEnum, Get_ValueDateAt, 8),    // also called Get_DateAt
      SLOT(Iqx2FundNetValueEnum, Get_FlagAt, 9),         // also called Get_StateAt
      SLOT(IProgressEvent, OnBegin, 3),                  // also called OnComplete, OnStart
      SLOT(IProgressEvent, OnEnd, 4),                    // also called OnComplete, OnStart
      SLOT(IProgressEvent, Set_Canceled, 7),
      SLOT(Iqx2NeedUpdateEvent, OnNeedUpdate, 3),
      SLOT(Iqx2DBObjectCallBack, OnObject, 3),
      SLOT(Iqx2DBUpgradeCallBack, Reserved4, 4),
      SLOT(Iqx2LoginFailedEvent, Reserved3, 3),
      SLOT(Iqx2CalculatorEnum, CreateCalculator, 3),        // also called GetCalculator
      SLOT(Iqx2CalculatorEnum, CreateSectorCalculator, 4),  // also called GetSectorCalculator
      SLOT(Iqx2Calculator, Reserved23, 23),
      SLOT(Iqx2SectorCalculator, Reserved12, 12),
  };
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.operation;
}

#undef SLOT

}  // namespace
