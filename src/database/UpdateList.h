#pragma once
// The program's own schema updates for the company database.
//
// Each update is one SQL statement, numbered by its ID. A database records
// the IDs it has applied in E_INTEGRACAO_ATUALIZACOES and never runs them
// again, so:
//   - IDs never change and items are never removed or reordered;
//   - a new update is appended at the end of the list, with the next ID;
//   - an update that must no longer run is disabled, not deleted.

#include <memory>
#include <string>
#include <vector>

namespace nmp::db {

/// Scope of an update. Every item of the program's list is upGlobal; the
/// scope is kept for the list's format and is not consulted when applying.
enum class TVQUpdateTipo { upGlobal, upCatalogo, upKVR, upCobranca, upPagamento };

class TVQUpdateCollection;

class TVQUpdateItem {
public:
    int ID() const { return id_; }

    const std::string& Titulo() const { return titulo_; }
    void setTitulo(std::string titulo) { titulo_ = std::move(titulo); }

    /// Program version that introduced the update; may be empty.
    const std::string& Versao() const { return versao_; }
    void setVersao(std::string versao) { versao_ = std::move(versao); }

    /// The statement, as text lines.
    const std::vector<std::string>& SQL() const { return sql_; }
    void setSQL(std::vector<std::string> lines) { sql_ = std::move(lines); }
    /// Splits 'text' at line breaks into the SQL lines.
    void setSQLText(const std::string& text);
    /// The lines joined with "\n": the one statement to execute.
    std::string sqlText() const;

    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    TVQUpdateTipo Tipo() const { return tipo_; }
    void setTipo(TVQUpdateTipo tipo) { tipo_ = tipo; }

    /// The title, or "Nova Atualização" while it is empty.
    std::string DisplayName() const;

private:
    friend class TVQUpdateCollection;
    explicit TVQUpdateItem(int id) : id_(id) {}

    int id_;
    std::string titulo_;
    std::string versao_;
    std::vector<std::string> sql_;
    bool enabled_ = true;
    TVQUpdateTipo tipo_ = TVQUpdateTipo::upGlobal;
};

/// Ordered updates. Add() numbers the new item 1 + the highest ID present.
class TVQUpdateCollection {
public:
    TVQUpdateItem& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    /// Index 0 to Count() - 1; throws std::out_of_range outside it.
    TVQUpdateItem& Items(int index);
    const TVQUpdateItem& Items(int index) const;

private:
    // Items are held by pointer so references handed out by Add() and
    // Items() stay valid while the collection grows.
    std::vector<std::unique_ptr<TVQUpdateItem>> items_;
};

class TVQUpdateList {
public:
    TVQUpdateCollection& List() { return list_; }
    const TVQUpdateCollection& List() const { return list_; }

private:
    TVQUpdateCollection list_;
};

/// The program's update list, built once on first use (safe from any thread).
const TVQUpdateList& lstAtualizacoes();

}  // namespace nmp::db
