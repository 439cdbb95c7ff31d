#pragma once

// The suite's data module of the PIX payment providers (PSP): in the suite it holds their
// datasets and components for the payment screens. It has no behaviour of its own, and
// nothing in this program uses it; start-up makes it and shutdown frees it.
//
//     DMPSP = new TDMPSP();
//
// Main thread only.

class TDMPSP {
public:
    TDMPSP() = default;
    TDMPSP(const TDMPSP&) = delete;
    TDMPSP& operator=(const TDMPSP&) = delete;
};

//! The module made at start-up; null before and after.
extern TDMPSP* DMPSP;
