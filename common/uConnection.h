#pragma once

#include <string>

//! The suite's shared connection data module. One instance, dmConnection, lives from start-up
//! to shutdown on the main thread; request threads never touch it.
class TdmConnection {
public:
    TdmConnection();
    ~TdmConnection();
    TdmConnection(const TdmConnection&) = delete;
    TdmConnection& operator=(const TdmConnection&) = delete;

    //! Report design mode: "S" makes the report routine open the designer instead of printing.
    //! The main window writes "S" or "A" into it.
    std::string AtivaRelatorio;
};

extern TdmConnection* dmConnection;
