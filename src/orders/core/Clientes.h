#pragma once
// ERP customers (CLIENTE, ENDERCLI) of marketplace orders: finding one by
// document, inserting one, refreshing the address of a known one, and the
// text rules the ERP's customer columns follow.
//
// Transactions: every routine runs inside the transaction it is given and
// never commits, so that an order writer can create or refresh the customer
// and write the sales order as one unit (a rolled-back order leaves no
// customer and no audit entry behind). The audit entries go into that same
// transaction. Values are always bound as parameters.
//
// Lifetime: a TClientes only refers to its data module (log files, the
// signed-in user for the audit log); it is cheap, holds no statement and may
// be made per order. Use it on the thread of the transaction's attachment.

#include "database/DPrinc.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace nmp::orders {

/// A customer as the order writers gather it from a marketplace. Every
/// field is text as the marketplace sent it; the routines apply the column
/// rules.
struct TDadosCliente {
    std::string CpfCnpj;
    std::string Nome;
    std::string Email;
    std::string Fone;
    std::string Rua;
    std::string Numero;
    std::string Complemento;
    std::string Bairro;
    std::string Cidade;
    std::string Cep;
    std::string UF;
    /// IBGE code when the marketplace gives it (GravarNovoCliente only);
    /// empty: looked up from city and state.
    std::string CodMunicipio;
    /// Who registers the customer: the marketplace's user ("SHOPEE", "ML"...).
    std::string Digitado;
};

// ---- Text rules -----------------------------------------------------------

/// Folds the accents of Portuguese text (á→a, Ç→C, º→o, ª→a, §→"Par.",
/// ´ removed); other characters are kept. Decomposed accents are composed
/// first, so they fold the same way.
std::string RemoverAcentos(std::string_view texto);
/// Removes line breaks, the double quote and ! # $ % & ( ) + / : ; < = > ? [
/// \ ] ^ { | } ~, then trims. Letters, digits, spaces, @ ` ' * , - . _ stay.
std::string LimparTexto(std::string_view texto);
/// Keeps only the digits and M, L, S, H, so that the substitute documents
/// ("SH…", "ML…") survive and a formatted CPF/CNPJ becomes its digits.
std::string FiltrarDocumento(std::string_view documento);

class TClientes {
public:
    explicit TClientes(db::TdmPrinc& dm) : dm_(&dm) {}

    /// COD_CL of the (oldest) customer with that document after filtering;
    /// 0 when none, and 0 for a document that filters to nothing (it would
    /// otherwise match any customer without a document).
    std::int32_t VerificaCliente(const std::string& pCNPJ, db::Transaction& tr) const;

    /// Inserts a customer: name, address, city and state cleaned, cut to
    /// their columns and in upper case, the document filtered, the
    /// municipality looked up (CodMunicipio is not used), user Digitado.
    /// Writes the audit entry. Returns the new COD_CL.
    std::int32_t InserirCliente(const TDadosCliente& dados, db::Transaction& tr) const;

    /// Inserts a customer whose address is kept as given (cut and upper
    /// case, not cleaned) and its delivery address (ENDERCLI type "02").
    /// Fails with "Ocorreu um erro ao gravar cliente." when the document does
    /// not find the customer afterwards. Returns the new COD_CL.
    /// 'entrega', when given, is the delivery address of ENDERCLI instead of
    /// the customer's own.
    std::int32_t GravarNovoCliente(const TDadosCliente& dados, db::Transaction& tr,
                                   const TDadosCliente* entrega = nullptr) const;

    /// Writes the columns whose new value differs from the stored one; empty
    /// values leave their column alone, except the complement, which an
    /// empty value clears. CpfCnpj, CodMunicipio and Digitado are not used.
    /// Returns whether anything changed; fails when no customer has that code.
    bool AtualizarCliente(std::int32_t pId, const TDadosCliente& dados, db::Transaction& tr) const;

    /// Two-letter code of a state given by name ("São Paulo" → "SP"), or
    /// the code itself when one is given; empty when unknown.
    std::string getSiglaUF(const std::string& UF, db::Transaction& tr) const;

    /// IBGE code of a city (compared with LIKE, as given) in a two-letter
    /// state; empty when unknown.
    std::string BuscarCodigoMunicipio(const std::string& Cidade, const std::string& UF, db::Transaction& tr) const;


private:
    std::string ufDaColuna(const std::string& uf, db::Transaction& tr) const;

    db::TdmPrinc* dm_;
};

}  // namespace nmp::orders
