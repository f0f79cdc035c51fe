// A location split into its parts:
//   protocol://user:password@host:port/path/document?params#bookmark
// User, password, path and document are percent-decoded; params and bookmark stay as written.
#pragma once

#include <string>

namespace vela {

class TIdURI {
 public:
  explicit TIdURI(const std::string& AURI = {});

  void SetURI(const std::string& AURI);
  const std::string& URI() const noexcept { return FURI; }

  std::string Protocol;  // lower case, without "://"
  std::string Username;
  std::string Password;
  std::string Host;      // IPv6 addresses without their brackets
  std::string Port;      // as written; empty when the location has none
  std::string Path;      // from the first '/' up to and including the last one; "/" when none
  std::string Document;  // the last segment of the path
  std::string Params;    // after '?'
  std::string Bookmark;  // after '#'

  // Resolves "." and ".." segments of APathIn, relative to ABasePath unless APathIn begins
  // with the delimiter. Empty segments (doubled delimiters) are kept; ".." above the top is
  // dropped. A trailing delimiter stays.
  static std::string ProcessPath(const std::string& APathIn, const std::string& ABasePath = {},
                                 const std::string& APathDelim = "/");
  // "%XX" sequences to bytes; a '%' without two hex digits stays as it is.
  static std::string URLDecode(const std::string& AText);

 private:
  std::string FURI;
};

}  // namespace vela
