/*
 * Tests the host's configuration object and its current-user object, each built over a fake
 * application context that answers only the services a test offers through Offer. The config tests
 * first round-trip the stored "key=value" text. They then drive Tqx2ConfigImpl over a fake
 * personal-value store: one read at construction, key case, typed reads, logged store failures and
 * work handed to a thread-task manager. The user tests drive Tqx2CurrentUserImpl through SetUser,
 * Login and the session accessors, collecting each window title it reports. Services must be
 * offered before the object is made, because the constructor already reads the store.
 */
#include "host/un_Config.h"
#include "host/un_CurrentUser.h"
#include "qx2base/interfaces/qxhostTask_TLB.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/fakes/fake_quote_module.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using qxcom::ComPtr;
using qxcom::WideString;
using qxfake::TFakeAppContext;
using qxfake::TFakePersonalValues;

// The temporary WideString lives to the end of the full expression, so its get() pointer stays
// valid for the interface call it is passed to.
WideString w(std::u16string_view text) { return WideString(text); }

// The S_OK check is non-fatal, so a failed read is reported and the helper still returns whatever
// the out string holds, possibly empty.
std::u16string valueOf(Iqx2Config* config, std::u16string_view key) {
  WideString value;
  EXPECT_EQ(config->Get_Value(w(key).get(), value.put()), S_OK);
  return value.toUtf16();
}

TEST(ConfigText, StoredFormRoundTrip) {
  const qxhost::TConfigEntries entries = {{u"Login.1.Name", u"张三"}, {u"Server", u"a=b"}, {u"B", u"2"}};
  const std::u16string text = qxhost::formatConfigText(entries);
  // Entries are written in the order given, each as key=value plus CR LF; a value holding '=' is
  // written as it stands and still parses back, so only the first '=' splits.
  EXPECT_EQ(text, u"Login.1.Name=张三\r\nServer=a=b\r\nB=2\r\n");
  EXPECT_EQ(qxhost::parseConfigText(text), entries);
  // CR, LF and CR LF all end a line; the empty line and the line without '=' are dropped, and the
  // last line is read without a terminator, giving the four entries a to d.
  EXPECT_EQ(qxhost::parseConfigText(u"a=1\nb=2\rc=3\r\n\r\nnoequals\r\nd=4"),
            (qxhost::TConfigEntries{{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}, {u"d", u"4"}}));
}

struct ConfigFixture : ::testing::Test {
  ComPtr<TFakeAppContext> context{new TFakeAppContext};
  ComPtr<TFakePersonalValues> store{new TFakePersonalValues};
  // The store is offered in SetUp, before any make() call, because construction reads it at once
  // (Reads is 1 right after make).
  void SetUp() override { context->Offer(IID_Iqx2PersonalValueEnum, store.get()); }
  // Owner and name select the stored text as Store[owner][name].
  ComPtr<Iqx2Config> make(std::u16string owner = u"QX50App", std::u16string name = u"MainConfig") {
    return ComPtr<Iqx2Config>(new qxhost::Tqx2ConfigImpl(context.get(), std::move(owner), std::move(name)));
  }
};

TEST_F(ConfigFixture, LoadsOnceAndSavesExactlyOnceWhenReleasedModified) {
  store->Store[u"QX50App"][u"MainConfig"] = u"Login.2=b\r\nLogin.1=a\r\n";
  auto config = make();
  EXPECT_EQ(store->Reads, 1);
  // "login.1" finds the stored "Login.1", so Get_Value ignores the case of the key.
  EXPECT_EQ(valueOf(config.get(), u"login.1"), u"a");
  config->Set_Value(w(u"Proxy").get(), w(u"on").get());
  EXPECT_EQ(store->Writes, 0);
  config.reset();
  EXPECT_EQ(store->Writes, 1);
  // The new key is appended after the loaded ones in their stored order (Login.2 before Login.1),
  // not sorted.
  EXPECT_EQ(store->Store[u"QX50App"][u"MainConfig"], u"Login.2=b\r\nLogin.1=a\r\nProxy=on\r\n");

  auto unchanged = make();
  unchanged.reset();
  EXPECT_EQ(store->Writes, 1);
}

TEST_F(ConfigFixture, FindKeyDeleteValueAndInjectedLines) {
  auto config = make(u"张三", u"Views");
  for (auto [k, v] : {std::pair{u"Other", u"1"}, {u"Login.2", u"b"}, {u"Login.1", u"a"}, {u"Login.3", u"c"}})
    config->Set_Value(w(k).get(), w(v).get());
  // Login.2 now holds an empty value; FindKey below is expected to answer Login.1, not Login.2 or
  // Login.3.
  config->Set_Value(w(u"Login.2").get(), w(u"").get());
  WideString key;
  VARIANT_BOOL found = VARIANT_FALSE;
  config->FindKey(w(u"Login.").get(), key.put(), &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(key.view(), u"Login.1");
  // Unlike Get_Value, the FindKey prefix is matched with its case, and an empty prefix finds
  // nothing.
  config->FindKey(w(u"login.").get(), key.put(), &found);
  EXPECT_FALSE(found);
  config->FindKey(w(u"").get(), key.put(), &found);
  EXPECT_FALSE(found);

  // A value or key with line breaks must not add keys to the stored text.
  config->Set_Value(w(u"Caption").get(), w(u"x\r\nAdmin=1").get());
  // The key holds '=' and LF; it is read back below as "abc", so both are stripped from keys.
  config->Set_Value(w(u"a=b\nc").get(), w(u"v").get());
  config->Save();
  const auto stored = qxhost::parseConfigText(store->Store[u"张三"][u"Views"]);
  for (const auto& [name, value] : stored) EXPECT_NE(name, u"Admin");
  // The CR LF inside the value is removed and its '=' kept, so the stored text keeps a single
  // Caption line.
  EXPECT_EQ(valueOf(config.get(), u"Caption"), u"xAdmin=1");
  EXPECT_EQ(valueOf(config.get(), u"abc"), u"v");
}

TEST_F(ConfigFixture, DeleteMarksModifiedOnlyWhenTheKeyExisted) {
  store->Store[u"QX50App"][u"MainConfig"] = u"A=1\r\n";
  auto config = make();
  // Modified() is not on Iqx2Config, so the test casts to the implementation it created.
  auto* impl = static_cast<qxhost::Tqx2ConfigImpl*>(config.get());
  config->DeleteValue(w(u"missing").get());
  EXPECT_FALSE(impl->Modified());
  // "a" removes the stored "A", and only this call, which found a key, sets Modified.
  config->DeleteValue(w(u"a").get());
  EXPECT_TRUE(impl->Modified());
}

TEST_F(ConfigFixture, TypedReads) {
  store->Store[u"QX50App"][u"MainConfig"] =
      u"m1=-1\r\nt=True\r\nyes=yes\r\nz=0\r\nf=FALSE\r\nn=0x1F\r\nbad=12a\r\nx=2.5\r\ne=1e3\r\nc=2,5\r\n";
  auto config = make();
  const struct {
    std::u16string_view key;
    VARIANT_BOOL expected;
  } bools[] = {{u"m1", VARIANT_TRUE}, {u"t", VARIANT_TRUE},  {u"yes", 5},
               {u"z", VARIANT_FALSE}, {u"f", VARIANT_FALSE}, {u"missing", 5}};
  for (const auto& c : bools) {
    VARIANT_BOOL result = 0;
    config->ReadBool(w(c.key).get(), 5, &result);
    EXPECT_EQ(result, c.expected) << std::string(c.key.begin(), c.key.end());
  }
  int32_t number = 0;
  config->ReadInteger(w(u"n").get(), 7, &number);
  // The 0x prefix is read as hex: 0x1F gives 31; "12a" is rejected whole and gives the default 7.
  EXPECT_EQ(number, 31);
  config->ReadInteger(w(u"bad").get(), 7, &number);
  EXPECT_EQ(number, 7);
  float value = 0;
  config->ReadFloat(w(u"x").get(), 9, &value);
  EXPECT_FLOAT_EQ(value, 2.5f);
  config->ReadFloat(w(u"e").get(), 9, &value);
  EXPECT_FLOAT_EQ(value, 1000.f);
  config->ReadFloat(w(u"c").get(), 9, &value);
  // "2,5" is not read as 2.5, so the default 9 comes back, while "1e3" gives 1000.
  EXPECT_FLOAT_EQ(value, 9.f);
}

// Fake log that records every text; a null BSTR is recorded as empty and LogEx drops its two
// numbers.
struct LogLines final : qxcom::RefCounted<LogLines, IqxLog> {
  static constexpr qxcom::InterfaceEntry<LogLines> interfaceTable[] = {
      qxcom::interfaceEntry<LogLines, IqxLog>(IID_IqxLog)};
  std::vector<std::u16string> lines;
  HRESULT Log(BSTR Text) override {
    lines.emplace_back(Text ? Text : u"");
    return S_OK;
  }
  HRESULT LogEx(BSTR Text, int32_t, int32_t) override { return Log(Text); }
};

TEST_F(ConfigFixture, StoreFailuresAreLoggedAndLeaveTheObjectModified) {
  ComPtr<LogLines> log(new LogLines);
  context->Offer(IID_IqxLog, log.get());
  store->FailWrites = true;
  auto config = make();
  config->Set_Value(w(u"a").get(), w(u"1").get());
  config->Save();
  ASSERT_EQ(log->lines.size(), 1u);
  EXPECT_TRUE(log->lines[0].starts_with(u"配置信息无法保存（QX50App, MainConfig）："))
      << qxcom::utf16ToUtf8(log->lines[0]);
  // A failed write leaves the object modified, so the next Save tries again.
  EXPECT_TRUE(static_cast<qxhost::Tqx2ConfigImpl*>(config.get())->Modified());
  store->FailWrites = false;
  store->AnswerNoOwner = true;
  config->Save();
  // With no owner in the store, the next Save logs the owner in this English line.
  EXPECT_EQ(log->lines.back(), u"Read Iqx2PersonalValue Error: QX50App");
}

TEST(ConfigWithoutQuoteModule, StartsEmptyAndStoresNothingSilently) {
  ComPtr<TFakeAppContext> context(new TFakeAppContext);
  ComPtr<Iqx2Config> config(new qxhost::Tqx2ConfigImpl(context.get(), u"QX50App", u"MainConfig"));
  config->Set_Value(w(u"a").get(), w(u"1").get());
  EXPECT_EQ(config->Save(), S_OK);
  config.reset();
  // Without a store, Save still answers S_OK, and the log service is never even looked up.
  for (const auto& iid : context->Lookups) EXPECT_FALSE(iid == IID_IqxLog);
}

// A manager that runs each task at once on its own thread, or refuses every
// task (as one does once the program ends).
struct ThreadedManager final : qxcom::RefCounted<ThreadedManager, Iqx2ThreadTaskManager> {
  static constexpr qxcom::InterfaceEntry<ThreadedManager> interfaceTable[] = {
      qxcom::interfaceEntry<ThreadedManager, Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager)};
  explicit ThreadedManager(bool refuses) : refuses(refuses) {}
  const bool refuses;
  int tasks = 0;
  std::vector<std::thread> workers;
  // Every worker is joined here, since each lambda holds this and runs tm_RunTask against it.
  ~ThreadedManager() override {
    for (auto& worker : workers) worker.join();
  }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT AddTask(Iqx2ThreadTask* Task) override {
    // A refusal leaves the task untouched, so the config must do the work on the caller's thread.
    if (refuses) return E_UNEXPECTED;
    ++tasks;
    ComPtr<Iqx2ThreadTask> task(Task);
    // tm_TaskAdded runs on the adding thread before the worker starts, and the worker's lambda
    // keeps its own ComPtr to the task.
    task->tm_TaskAdded();
    workers.emplace_back([this, task] { task->tm_RunTask(this); });
    return S_OK;
  }
  HRESULT CancelTask(Iqx2ThreadTask* Task) override { return Task->tm_CancelTask(); }
  HRESULT GetTaskPriority(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetTaskPriority(int32_t) override { return E_NOTIMPL; }
};

// A manager that refuses the tasks leaves the work to the calling thread.
TEST_F(ConfigFixture, ATaskManagerRunsLoadAndStoreAndTheyAreWaitedFor) {
  const struct {
    bool refuses;
    int tasks;
  } cases[] = {{false, 2}, {true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refuses ? "refusing" : "accepting");
    ComPtr<ThreadedManager> manager(new ThreadedManager(c.refuses));
    context->Offer(IID_Iqx2ThreadTaskManager, manager.get());
    store->Store[u"QX50App"][u"MainConfig"] = u"A=1\r\n";
    auto config = make();
    EXPECT_EQ(valueOf(config.get(), u"A"), u"1");  // loaded before the constructor returned
    config->Set_Value(w(u"B").get(), w(u"2").get());
    config.reset();  // waits for the store
    EXPECT_EQ(store->Store[u"QX50App"][u"MainConfig"], u"A=1\r\nB=2\r\n");
    EXPECT_EQ(manager->tasks, c.tasks);
    // Removes this case's manager from the offered services, so the next case does not find it
    // alongside the new one.
    std::erase_if(context->Services, [](const auto& offered) { return offered.first == IID_Iqx2ThreadTaskManager; });
  }
}

// ---------------------------------------------------------------------------

struct UserFixture : ::testing::Test {
  ComPtr<TFakeAppContext> context{new TFakeAppContext};
  std::vector<std::u16string> titles;
  // Each title the user object reports is appended, so titles.back() is the latest.
  ComPtr<qxhost::Tqx2CurrentUserImpl> user{
      new qxhost::Tqx2CurrentUserImpl(context.get(), [this](const std::u16string& t) { titles.push_back(t); })};

  // A pointer to the getter member lets one helper read the name, the ID and the password.
  std::u16string get(HRESULT (Iqx2CurrentUser::*getter)(BSTR*)) {
    WideString text;
    EXPECT_EQ((user.get()->*getter)(text.put()), S_OK);
    return text.toUtf16();
  }
  void setUser(std::u16string_view name, std::u16string_view password) {
    EXPECT_EQ(user->SetUser(w(name).get(), w(password).get()), S_OK);
  }
};

TEST_F(UserFixture, SetUserNames) {
  EXPECT_EQ(get(&Iqx2CurrentUser::Get_UserName), u"VKN.GUEST");
  EXPECT_EQ(get(&Iqx2CurrentUser::Get_UserID), u"VKNGUEST");
  const struct {
    std::u16string_view name;
    std::u16string_view storedName;
    std::u16string_view id;
  } cases[] = {
      {u" \t ", u"VKN.GUEST", u"VKNGUEST"},
      {u" Zhang.San ", u"Zhang.San", u"ZHANGSAN"},
      {u"\x01李.四x\x1F", u"李.四x", u"李四X"},
  };
  for (const auto& c : cases) {
    setUser(c.name, u"pw");
    EXPECT_EQ(get(&Iqx2CurrentUser::Get_UserName), c.storedName);
    EXPECT_EQ(get(&Iqx2CurrentUser::Get_UserID), c.id);
    EXPECT_EQ(titles.back(), u"青霄50 [" + std::u16string(c.storedName) + u"]");
    EXPECT_EQ(context->Values[u"UserName"], c.storedName);
  }
}

TEST_F(UserFixture, LoginMakesOneSessionUntilTheUserChanges) {
  ComPtr<qxfake::TFakeSessionFactory> factory(new qxfake::TFakeSessionFactory);
  context->Offer(IID_ICommonSessionFactory, factory.get());
  setUser(u"Zhang.San", u"Secret");
  ASSERT_EQ(user->Login(), S_OK);
  // With the same user, the second Login does not call the factory again.
  ASSERT_EQ(user->Login(), S_OK);
  EXPECT_EQ(factory->Logins.size(), 1u);

  // The same name in other case with the same password: everything stays,
  // title still set.
  ComPtr<ICommonSession> before;
  user->Get_Session(before.put());
  titles.clear();
  setUser(u"ZHANG.SAN", u"Secret");
  ComPtr<ICommonSession> after;
  user->Get_Session(after.put());
  EXPECT_EQ(before.get(), after.get());
  // The name keeps its first spelling, and the title is still reported once.
  EXPECT_EQ(get(&Iqx2CurrentUser::Get_UserName), u"Zhang.San");
  EXPECT_EQ(get(&Iqx2CurrentUser::Get_Password), u"Secret");
  EXPECT_EQ(titles.size(), 1u);

  // A password in other letter case is another password.
  setUser(u"Zhang.San", u"SECRET");
  user->Get_Session(after.put());
  // A password differing only in case drops the session.
  EXPECT_FALSE(after);
  EXPECT_EQ(get(&Iqx2CurrentUser::Get_Password), u"SECRET");

  setUser(u"Zhang.San", u"other");
  user->Get_Session(after.put());
  EXPECT_FALSE(after);
  user->Login();
  EXPECT_EQ(factory->Logins.size(), 2u);
  // The next Login uses the current name and password.
  EXPECT_EQ(factory->Logins.back(), (std::pair<std::u16string, std::u16string>{u"Zhang.San", u"other"}));

  // Set_Session with the same object changes nothing; another replaces it.
  ComPtr<ICommonSession> current;
  user->Get_Session(current.put());
  user->Set_Session(current.get());
  ComPtr<ICommonSession> same;
  user->Get_Session(same.put());
  EXPECT_EQ(current.get(), same.get());
}

TEST_F(UserFixture, LoginWithoutQuoteModuleOrRefused) {
  const HRESULT hr = user->Login();
  EXPECT_EQ(hr, E_UNEXPECTED);
  try {
    // check turns the failing HRESULT into an OleError, so FAIL() is reached only if nothing is
    // thrown.
    qxcom::check(hr);
    FAIL();
  } catch (const qxcom::OleError& error) {
    EXPECT_STREQ(error.what(), "青霄组件错误：{F97920C2-AADD-4763-ABA7-D42BDB1994AB}");
  }
  ComPtr<qxfake::TFakeSessionFactory> factory(new qxfake::TFakeSessionFactory);
  factory->Refusal = E_ACCESSDENIED;
  context->Offer(IID_ICommonSessionFactory, factory.get());
  // The factory's refusal code is passed through, and no session is kept.
  EXPECT_EQ(user->Login(), E_ACCESSDENIED);
  ComPtr<ICommonSession> session;
  user->Get_Session(session.put());
  EXPECT_FALSE(session);
}

}  // namespace
