#pragma once

// The report functions that every template may call, as the suite declares them to the report
// script, in its order: the one list from which the desktop (which answers each call) and the
// server (which declares a part of them without bodies) both declare theirs.

#include <cstddef>

//! A report function's declaration in the script's own syntax, the name that calls reach the
//! dispatcher under, and whether the server declares it too.
struct TDeclaracaoRelatorio {
    const char* Declaracao;
    const char* Nome;
    bool Servidor;
};

//! Every report function in the suite's order. Two declarations (SONUMEROS, SoNumeros) name
//! one routine: names are compared ignoring case.
inline constexpr TDeclaracaoRelatorio kDeclaracoesRelatorio[] = {
    {"function SONUMEROS(s: String) : String", "SONUMEROS", true},
    {"function TIRAPONTO(s: String) : String", "TIRAPONTO", true},
    {"function VALOREXTENSO(s: Double) : String", "VALOREXTENSO", true},
    {"function FormatarCPFCNPJ(s: String) : String", "FormatarCPFCNPJ", true},
    {"function FormataFone(s: String) : String", "FormataFone", true},
    {"function NOMEMES(s: Double; i: Integer) : String", "NOMEMES", true},
    {"function CALCJUROS(s: Currency; i: Currency) : Currency", "CALCJUROS", true},
    {"function DATAEXTENSO(s: TDateTime) : String", "DATAEXTENSO", true},
    {"function StrDateToSQLDate(varData : String) : String", "StrDateToSQLDate", false},
    {"function GetPayLoadStatic(Valor, ChavePix, NomeRazao, Descricao, Cidade, TXID : String) : "
     "String",
     "GetPayLoadStatic", false},
    {"function FormatValorPix(Valor : String) : String", "FormatValorPix", false},
    {"function SoNumeros(Texto: String): String;", "SoNumeros", false},
    {"Function BuscaEstoque(IDProduto: Integer): Currency;", "BuscaEstoque", false},
    {"function QuotedString(const S: string): string", "QuotedString", false},
};

//! Whether two function names are equal ignoring the case of a to z (usable in constant
//! expressions, so that tables keyed by name can be checked against the list when built).
constexpr bool MesmoNomeRelatorio(const char* a, const char* b) {
    auto baixa = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (baixa(*a) != baixa(*b)) return false;
    return *a == *b;
}
