#pragma once

#include <string>
#include <vector>

//! Maps request paths to the files of one root folder and names their content types. Only
//! files of a known kind are served, and nothing outside the root: paths with "." or ".."
//! segments (plain or %-encoded), backslashes, hidden names and excluded folders are refused.
//!
//! Symbolic links: a file is served when, once every link is followed, it lies inside the root
//! or inside the target of a link that the root held when the program started (RegistraLigacoes).
//! Those links are the program folder's own set-up (the run script links "resources" beside the
//! program): only someone who can write the program folder makes them, and the server itself
//! writes nothing there but js/serverfunctions.js, never a link. A link made later, or a link
//! inside a linked folder that leads out of it, is not followed out of the program folder.
//!
//!     TWebFileDispatcher::RegistraLigacoes(platform::system::programFolder());  // at start-up
//!     std::string local = dispatcher.LocalFileName(root, "/resources/imagens/servidor.png");
//!     if (!local.empty() && TWebFileDispatcher::ServableFile(root, local)) ...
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
    //! True when LocalFile is a regular file inside Root, or inside a folder linked from Root at
    //! start-up, once every link is followed.
    static bool ServableFile(const std::string& Root, const std::string& LocalFile);
    //! Notes where the symbolic links in Root lead (Root and its folders at most three levels
    //! down, hidden names skipped, links not followed), replacing what was noted for Root before.
    //! Called once when the program starts, before the listener can; thread-safe.
    static void RegistraLigacoes(const std::string& Root);
    //! True when Path exists and lies inside Root once every link is followed.
    static bool InsideRoot(const std::string& Root, const std::string& Path);
    //! The content type of a file name by its extension, or empty for an unknown kind.
    std::string ContentType(const std::string& FileName) const;
};
