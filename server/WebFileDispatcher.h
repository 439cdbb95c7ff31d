#pragma once

#include <string>
#include <vector>

//! Maps request paths to the files of one root folder and names their content types. Only
//! files of a known kind are served, and nothing outside the root: paths with "." or ".."
//! segments (plain or %-encoded), backslashes, hidden names, excluded folders and symbolic links
//! that lead out of the root are refused.
class TWebFileDispatcher {
public:
    struct TWebFileExtension {
        std::vector<std::string> Extensions;  // lower case, without the dot
        std::string MimeType;
    };

    std::vector<TWebFileExtension> WebFileExtensions;
    //! Folder names (compared without regard to case) whose files are never served.
    std::vector<std::string> ExcludeFolders;

    //! The local path that a request path (still URL-encoded) names under Root, whether or not
    //! the file exists; empty when the path may not be served.
    std::string LocalFileName(const std::string& Root, const std::string& UrlPath) const;
    //! True when LocalFile is a regular file inside Root once every link is followed.
    static bool ServableFile(const std::string& Root, const std::string& LocalFile);
    //! True when Path exists and lies inside Root once every link is followed.
    static bool InsideRoot(const std::string& Root, const std::string& Path);
    //! The content type of a file name by its extension, or empty for an unknown kind.
    std::string ContentType(const std::string& FileName) const;
};
