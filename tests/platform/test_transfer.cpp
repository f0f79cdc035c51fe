// Transfers through the module's protocol handlers against real servers on 127.0.0.1: an HTTP
// and HTTPS server and an FTP server (tests/support), started once for the suite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PartHandlerDouble.h"
#include "TestData.h"
#include "host/HTTPUtils.h"
#include "host/MainInterface.h"
#include "host/PluginBase.h"
#include "plugins/_VelaProtocolHandlers.h"
#include "plugins/_VelaXMLImportExecute.h"
#include "plugins/_dmPluginDataImportMain.h"
#include "platform/indy/IdURI.h"
#include "rtl/Encoders.h"
#include "rtl/Streams.h"

namespace {

using namespace vela;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& AName) {
  std::ifstream in(AName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A server script of tests/support run by /usr/bin/python3. Its first output line, "READY" and
// the ports, must come within 20 seconds. Ended (by its process id) with the object.
class TTestServer {
 public:
  std::vector<int> Ports;

  // '' when the server is up, else why not (with what it wrote to stderr).
  std::string Start(const std::string& AScript, std::vector<std::string> AArgs,
                    const std::string& AErrorFile) {
    const std::string script = std::string(VELA_TEST_SUPPORT_DIR) + "/" + AScript;
    if (!fs::exists(script)) return "missing test support file: " + script;
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return "pipe failed";
    AArgs.insert(AArgs.begin(), {"/usr/bin/python3", script});
    FPid = fork();
    if (FPid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int err = open(AErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      std::vector<char*> argv;
      for (auto& a : AArgs)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    FStdin = in[1];
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 &&
           read(out[0], &c, 1) == 1)
      line += c;
    close(out[0]);
    std::istringstream words(line);
    std::string ready;
    words >> ready;
    for (int port; words >> port;)
      Ports.push_back(port);
    if (ready != "READY" || Ports.empty())
      return AScript + " did not start (" + line + "): " + ReadFile(AErrorFile);
    return {};
  }
  ~TTestServer() {
    if (FStdin >= 0) close(FStdin);
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }

 private:
  pid_t FPid = -1;
  int FStdin = -1;
};

// Both servers and their folders, shared by the suite.
struct TServers {
  test::TTempDir Dir{"vela_transfer"};
  TTestServer HTTP, FTP;
  std::string Error;
  int HTTPPort = 0, HTTPSPort = 0, FTPPort = 0;
  std::string Cert = Dir.File("cert.pem");

  TServers() {
    fs::create_directories(Dir.Path / "http/files");
    fs::create_directories(Dir.Path / "ftp/dir1/dir2");
    fs::create_directories(Dir.Path / "ftp/public");
    const std::string openssl =
        "timeout 60 openssl req -x509 -newkey rsa:2048 -nodes -days 1 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        Dir.File("key.pem") + " -out " + Cert + " 2>" + Dir.File("openssl.err");
    if (std::system(openssl.c_str()) != 0) {
      Error = "openssl could not make a certificate: " + ReadFile(Dir.File("openssl.err"));
      return;
    }
    Error = HTTP.Start("transfer_http_server.py",
                       {"--root", Dir.File("http"), "--cert", Cert, "--key", Dir.File("key.pem")},
                       Dir.File("http.err"));
    if (Error.empty())
      Error = FTP.Start("transfer_ftp_server.py",
                        {"--root", Dir.File("ftp"), "--user", "vela", "--password", "s3 cret",
                         "--log", Dir.File("ftp.log")},
                        Dir.File("ftp.err"));
    if (!Error.empty()) return;
    HTTPPort = HTTP.Ports[0];
    HTTPSPort = HTTP.Ports.size() > 1 ? HTTP.Ports[1] : 0;
    FTPPort = FTP.Ports[0];
  }
  std::string Http(const std::string& APath) const {
    return "http://127.0.0.1:" + std::to_string(HTTPPort) + APath;
  }
  std::string Https(const std::string& APath) const {
    return "https://127.0.0.1:" + std::to_string(HTTPSPort) + APath;
  }
};

// Progress calls as text: "start <caption> <kind>", "step <position>/<total>", "end".
class TRecordingProgress : public TInterfacedObject, public IVelaProgressService {
  VELA_INTERFACES(TInterfacedObject, IVelaProgressService)
  std::vector<std::string> Calls;
  void StartProgress(const std::string& ACaption, TVelaProgressKind AKind) noexcept override {
    Calls.push_back("start " + ACaption + " " + std::to_string(AKind));
  }
  void StepProgress(int64_t APosition, int64_t ATotal, const std::string&) noexcept override {
    Calls.push_back("step " + std::to_string(APosition) + "/" + std::to_string(ATotal));
  }
  void EndProgress() noexcept override { Calls.push_back("end"); }
};

class TransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FServers = new TServers(); }
  static void TearDownTestSuite() { delete std::exchange(FServers, nullptr); }

  void SetUp() override {
    ASSERT_TRUE(FServers->Error.empty()) << FServers->Error;
    FMain->SetProgressService(FProgress);
    CreateVelaProtocolHandlerItems(FClient);
    FClient.OnExecute = VelaProtocolHandlerClientExecute;
    TIdSSLIOHandlerSocketOpenSSL::SetDefaultRootCertFile(FServers->Cert);
    TIdFTP::SetDefaultPort(static_cast<uint16_t>(FServers->FTPPort));
  }
  const TServers& S() const { return *FServers; }
  fs::path Root(const std::string& AServer) const { return S().Dir.Path / AServer; }

  std::string Download(const std::string& AURL, bool AShowProgress = false) {
    TStringStream stream;
    FClient.Execute(AURL, stream, vphaDownload, AShowProgress, nullptr);
    return stream.DataString();
  }
  void Upload(const std::string& AURL, const std::string& AText,
              IStringListData* ASettings = nullptr) {
    TStringStream stream(AText);
    stream.Seek(0, soEnd);  // uploads send the whole stream wherever its position is
    FClient.Execute(AURL, stream, vphaUpload, false, ASettings);
  }
  std::vector<std::string> FTPCommands() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(S().Dir.File("ftp.log")));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  static inline TServers* FServers = nullptr;
  IPtr<TVelaMainInterface> FMain{new TVelaMainInterface(fs::temp_directory_path().string())};
  IPtr<TRecordingProgress> FProgress{new TRecordingProgress()};
  TVelaProtocolHandlerClient FClient{FMain.get()};
};

TEST_F(TransferTest, HttpDownloadGoesToTheInternationalAddressAndReportsProgress) {
  std::string content(300000, 'x');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>('a' + i % 26);
  std::ofstream(Root("http") / "files/\xC3\xA4 b.xml", std::ios::binary) << content;
  const std::string url = S().Http("/files/\xC3\xA4 b.xml");
  EXPECT_EQ(Download(url, true), content);
  EXPECT_NE(ReadFile(Root("http") / "requests.log").find("GET /files/%C3%A4%20b.xml"),
            std::string::npos);
  const auto& calls = FProgress->Calls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front(), "start " + url + " 0");
  EXPECT_EQ(calls[calls.size() - 2], "step 300000/300000");
  EXPECT_EQ(calls.back(), "end");
}

TEST_F(TransferTest, HttpRedirectsErrorsAndTls) {
  std::ofstream(Root("http") / "files/a.txt") << "alpha";
  // Redirects are followed; capitals in the scheme still select TLS.
  EXPECT_EQ(Download(S().Http("/redirect?to=" + S().Http("/files/a.txt"))), "alpha");
  EXPECT_EQ(Download("HTTPS" + S().Https("/files/a.txt").substr(5)), "alpha");
  // "https://" anywhere in the text gives the TLS transport, so a redirect may go there;
  // without it the redirect to https is refused.
  EXPECT_EQ(Download(S().Http("/redirect?to=" + S().Https("/files/a.txt"))), "alpha");
  EXPECT_THROW(Download(S().Http("/redirect-tls/files/a.txt")), EIdIOHandlerPropsError);

  TStringStream stream("kept");
  try {
    FClient.Execute(S().Http("/status/404"), stream, vphaDownload, false, nullptr);
    ADD_FAILURE() << "no exception for status 404";
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 404);
    EXPECT_EQ(e.Message(), "GET " + S().Http("/status/404") + ": HTTP 404 Not Found");
  }
  EXPECT_EQ(stream.DataString(), "kept");

  // Certificates are checked: without the test's CA the server is not trusted.
  TIdSSLIOHandlerSocketOpenSSL::SetDefaultRootCertFile({});
  EXPECT_THROW(Download(S().Https("/files/a.txt")), EIdOSSLConnectError);
}

TEST_F(TransferTest, HttpUploadEncodings) {
  const std::string doc = "<a b=\"1\">\xC3\xA4&+</a>";
  const struct {
    const char* Encoding;
    const char* Variable;
    std::string Expected;
  } cases[] = {
      {nullptr, nullptr, doc},  // no settings at all
      {"none", "", doc},
      {"none", "doc", "doc=%3Ca+b%3D%221%22%3E%C3%A4%26%2B%3C%2Fa%3E"},
      {"base64", "", "PGEgYj0iMSI+w6QmKzwvYT4="},
      {"base64", "doc", "doc=PGEgYj0iMSI+w6QmKzwvYT4="},
      {"3", "doc", "doc=3C6120623D2231223EC3A4262B3C2F613E"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    IPtr<IStringListData> settings;
    if (c.Encoding)
      settings = NewStringListData({std::string("contentencoding=") + c.Encoding,
                                    std::string("VariableName=") + c.Variable});
    const std::string name = "u" + std::to_string(n++);
    Upload(S().Http("/upload/" + name), doc, settings.get());
    EXPECT_EQ(ReadFile(Root("http") / "uploads" / name), c.Expected);
  }
  // Compressed: zlib, then Base64, after "name=" as it is.
  Upload(S().Http("/upload/z"), doc,
         NewStringListData({"ContentEncoding=base64compressed", "VariableName=v"}).get());
  const std::string body = ReadFile(Root("http") / "uploads/z");
  ASSERT_EQ(body.substr(0, 2), "v=");
  EXPECT_EQ(DecompressString(Base64Decode(body.substr(2))), doc);
  // An encoding without an upload form stops before anything is sent.
  try {
    Upload(S().Http("/upload/t"), doc, NewStringListData({"ContentEncoding=text"}).get());
    ADD_FAILURE() << "no exception for the text encoding";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "not implemented TVelaXMLDataEncoding encoding!");
  }
  EXPECT_FALSE(fs::exists(Root("http") / "uploads/t"));
}

TEST_F(TransferTest, FtpChangesDirectoryPerSegmentAndIgnoresTheLocationPort) {
  std::ofstream(Root("ftp") / "dir1/dir2/doc.xml") << "<doc/>";
  // Password percent-encoded in the location; port 9 is not used.
  const std::string base = "ftp://vela:s3%20cret@127.0.0.1:9/dir1//dir2/";
  EXPECT_EQ(Download(base + "doc.xml", true), "<doc/>");
  std::vector<std::string> cwd;
  for (const auto& line : FTPCommands())
    if (line.starts_with("CWD")) cwd.push_back(line);
  // Back to the login directory on the logged-in connection, then one CWD per segment.
  EXPECT_EQ(cwd, (std::vector<std::string>{"CWD /", "CWD dir1", "CWD dir2"}));
  EXPECT_EQ(FProgress->Calls.back(), "end");

  // Uploads replace the file.
  Upload(base + "up.xml", "a longer first version");
  Upload(base + "up.xml", "second");
  EXPECT_EQ(ReadFile(Root("ftp") / "dir1/dir2/up.xml"), "second");

  // Without user information the login is anonymous; a document at the root needs no CWD.
  std::ofstream(Root("ftp") / "public/readme.txt") << "public";
  fs::remove(S().Dir.File("ftp.log"));
  EXPECT_EQ(Download("ftp://127.0.0.1/readme.txt"), "public");
  const auto commands = FTPCommands();
  EXPECT_EQ(commands.front(), "USER anonymous");
  for (const auto& line : commands)
    EXPECT_FALSE(line.starts_with("CWD")) << line;

  try {
    Download("ftp://vela:wrong@127.0.0.1/dir1/dir2/doc.xml");
    ADD_FAILURE() << "no exception for a wrong password";
  } catch (const EIdReplyRFCError& e) {
    EXPECT_EQ(e.ErrorCode(), 530);
    EXPECT_EQ(e.Message().find("wrong"), std::string::npos) << "password in " << e.Message();
  }
}

TEST_F(TransferTest, FileSystemTransfers) {
  const test::TTempDir dir("vela_transfer_fs");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path);
  Upload("sub/../copy.xml", "relative");  // resolved against the current folder
  fs::current_path(previous);
  EXPECT_EQ(ReadFile(dir.Path / "copy.xml"), "relative");
  EXPECT_EQ(Download(dir.File("copy.xml"), true), "relative");

  // A missing file: the open error, the stream untouched, and EndProgress once without a start.
  FProgress->Calls.clear();
  TStringStream stream("kept");
  EXPECT_THROW(FClient.Execute(dir.File("missing.xml"), stream, vphaDownload, false, nullptr),
               EFOpenError);
  EXPECT_EQ(stream.DataString(), "kept");
  EXPECT_EQ(FProgress->Calls, std::vector<std::string>{"end"});

  try {
    FClient.Execute(dir.File("x.xml"), stream, static_cast<TVelaProtocolHandlerAction>(2), false,
                    nullptr);
    ADD_FAILURE() << "no exception for an unknown direction";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Assertion fehlgeschlagen");
  }
  EXPECT_FALSE(fs::exists(dir.File("x.xml")));
}

TEST_F(TransferTest, ItemsDispatchAndRegistry) {
  // An item at another position is ignored.
  TVelaProtocolHandlerItem& other = FClient.AddItem("other", {"gopher"}, false);
  TStringStream stream("kept");
  FClient.Execute("gopher://host/x", stream, vphaDownload, true, nullptr);
  EXPECT_EQ(stream.DataString(), "kept");
  EXPECT_TRUE(FProgress->Calls.empty());
  EXPECT_EQ(FClient.IndexOfItem(other), 3);

  const struct {
    const char* Name;
    std::string Item;  // "": none
  } names[] = {{"HTTPS://h/x", "http"},      {"ftp://h/x", "ftp"},
               {"/srv/a.xml", "Filesystem"}, {"a/b.xml", "Filesystem"},
               {"\\\\srv\\a", "Filesystem"}, {"mailto://x", ""}};
  for (const auto& n : names) {
    const TVelaProtocolHandlerItem* item = FClient.FindItem(n.Name);
    EXPECT_EQ(item ? item->Caption : "", n.Item) << n.Name;
    EXPECT_EQ(FClient.IsFileStreamCompatible(n.Name, vphaUpload), n.Item == "Filesystem") << n.Name;
  }
  EXPECT_THROW(Download("mailto://x"), EVelaProtocolHandlerError);

  EXPECT_EQ(TVelaProtocolHandlerClient::FindRegisteredClient("ftp://h/x"), nullptr);
  FClient.RegisterProtocolHandlerItems(true);
  EXPECT_EQ(TVelaProtocolHandlerClient::FindRegisteredClient("ftp://h/x"), &FClient);
  FClient.RegisterProtocolHandlerItems(false);
  EXPECT_EQ(TVelaProtocolHandlerClient::FindRegisteredClient("ftp://h/x"), nullptr);
}

TEST(TransferHelpers, LocationsAndPaths) {
  EXPECT_EQ(THTTPUtils::GetInternationalURL("http://u:p@b\xC3\xBC"
                                            "cher.example:8080/\xC3\xA4 x?q=\xC3\xBC"),
            "http://u:p@xn--bcher-kva.example:8080/%C3%A4%20x?q=%C3%BC");
  EXPECT_EQ(THTTPUtils::GetInternationalURL("https://[::1]:80/a%20b"), "https://[::1]:80/a%20b");

  const TIdURI uri("FTP://us%40er:p%3Aw@[::1]:2121/a/b/doc.xml?x=1#top");
  EXPECT_EQ(uri.Protocol + "|" + uri.Username + "|" + uri.Password + "|" + uri.Host + "|" +
                uri.Port + "|" + uri.Path + "|" + uri.Document + "|" + uri.Params + "|" +
                uri.Bookmark,
            "ftp|us@er|p:w|::1|2121|/a/b/|doc.xml|x=1|top");
  EXPECT_EQ(TIdURI("ftp://h").Path, "/");
  EXPECT_EQ(TIdURI::ProcessPath("/a/./b/../c//d/"), "/a/c//d/");
  EXPECT_EQ(TIdURI::ProcessPath("c/../../d", "/a/b"), "/a/d");
}

// A VelaXML document travels through the main data module: imported from HTTP and HTTPS (the
// parts reach the handlers), exported to FTP two levels down (the uploaded file holds the parts
// and no temporary file stays behind), and a failed download names its cause.
class TNamedParts : public TInterfacedObject, public IVelaXMLPartHandlerContainer {
  VELA_INTERFACES(TInterfacedObject, IVelaXMLPartHandlerContainer)

 public:
  class THandler : public test::TPartHandlerDouble {
   public:
    THandler(std::string AIdent, std::vector<std::string>& ALog)
        : TPartHandlerDouble(std::move(AIdent)), FLog(ALog) {}
    bool ImportItem(const std::string&, TXMLDataStore& AStore) override {
      FLog.push_back(FIdent + ":" + std::string(AStore.ValueByName("v")));
      return true;
    }
    bool CanExport() override { return true; }
    bool ExportPart(IVelaXMLWriter* AWriter, bool) override {
      AWriter->StartElement(FIdent, nullptr, xdeNone, xdeNone, xbhInline, 0);
      AWriter->EndElement(FIdent);
      return true;
    }

   private:
    std::vector<std::string>& FLog;
  };
  explicit TNamedParts(std::vector<std::string>& ALog) : FLog(ALog) {}
  int32_t GetPartCount() override { return 0; }
  IPtr<IXMLImportPartHandler> GetPart(int32_t) override { return nullptr; }
  IPtr<IXMLImportPartHandler> GetPartByIndent(const std::string& AIdent) override {
    return IPtr<IXMLImportPartHandler>(new THandler(AIdent, FLog));
  }

 private:
  std::vector<std::string>& FLog;
};

TEST_F(TransferTest, VelaXMLDocumentsTravelOverHttpHttpsAndFtp) {
  std::vector<std::string> log;
  SetVelaXMLImportContainerFactory(
      [&](IMainInterface*) { return IPtr<IVelaXMLPartHandlerContainer>(new TNamedParts(log)); });
  TPluginModuleClassList classes{PluginDataModuleClassOf<TdmPluginDataImportMain>()};
  IPtr<TClientPluginBase> plugin(
      new TClientPluginBase("{22222222-0000-0000-0000-000000000002}", nullptr, &classes, true));
  std::string err;
  ASSERT_TRUE(plugin->Do_CreateDataModules(FMain.get(), err)) << err;
  IPtr<IExtFuncDataImport> ext;
  {
    IPtr<IInterface> intf;
    ASSERT_TRUE(plugin->Do_GetExtFunc(IExtFuncDataImport::IID(), intf));
    ext = Supports<IExtFuncDataImport>(intf);
  }

  std::ofstream(Root("http") / "files/doc.xml")
      << "<velaxmldata><p><r><v velaxmldataencoding=\"text\">1</v></r></p></velaxmldata>";
  std::string message;
  EXPECT_TRUE(ext->Do_RunXMLImport(S().Http("/files/doc.xml"), message, {}, {}, xmpFile, false,
                                   nullptr, false, nullptr))
      << message;
  EXPECT_TRUE(ext->Do_RunXMLImport(S().Https("/files/doc.xml"), message, {}, {}, xmpFile, false,
                                   nullptr, false, nullptr))
      << message;
  EXPECT_EQ(log, (std::vector<std::string>{"p:1", "p:1"}));
  EXPECT_FALSE(ext->Do_RunXMLImport(S().Http("/status/404"), message, {}, {}, xmpFile, false,
                                    nullptr, false, nullptr));
  EXPECT_TRUE(message.starts_with("EVelaXMLImportError: GET ")) << message;
  EXPECT_NE(message.find("HTTP 404 Not Found on file '"), std::string::npos) << message;

  const fs::path temp = S().Dir.Path / "tmp";
  fs::create_directories(temp);
  setenv("TMPDIR", temp.c_str(), 1);
  const std::string ftp =
      "ftp://vela:s3%20cret@127.0.0.1:" + std::to_string(S().FTPPort) + "/dir1/dir2/out.xml";
  EXPECT_TRUE(ext->Do_RunXMLExport(ftp, CommaTextToStringListData("a,b"), message, {}, {}, false,
                                   nullptr, "Shop", xmpFile, nullptr, false))
      << message;
  unsetenv("TMPDIR");
  const std::string uploaded = ReadFile(Root("ftp") / "dir1/dir2/out.xml");
  EXPECT_NE(uploaded.find("application=\"Shop\""), std::string::npos) << uploaded;
  EXPECT_NE(uploaded.find("<a/><b/></velaxmldata>"), std::string::npos) << uploaded;
  EXPECT_TRUE(fs::is_empty(temp));

  ext = nullptr;
  plugin->Do_BeforeUnInit();
  plugin->Do_FreeDataModules();
  SetVelaXMLImportContainerFactory(nullptr);
}

}  // namespace
