#pragma once
// The one download driver: walks a marketplace's listing in date windows
// from the profile's mark, page by page along the marketplace's cursor,
// stages what each page brought (one commit per page) and moves the mark
// only past a window read whole. It holds the one failure policy of every
// download:
//  - a reply that could not be parsed is asked again under the retry policy;
//  - any other failure of a page fails its window, which is read again from
//    its start under the same policy (staging is idempotent); when the
//    attempts run out the run stops, the mark before that window;
//  - an element the marketplace lists but that could not be read is left
//    for the next run: the others are staged, the mark stays;
//  - a number too long to stage is reported and left out, so one bad
//    element never blocks the profile's downloads;
//  - no token ends the run at once, the mark where it was.
// How a run that stopped is told (raised to the caller, or recorded as the
// reason of an incomplete download) is the source's choice.
//
// The source (a marketplace adapter) only speaks its wire: it lists a page
// of a window and reads elements into plain records. Nothing of it touches
// the database.
//
// Lifetime: one TDownload per run, on the thread of its data module.

#include "orders/core/Pedidos.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nmp::orders {

/// A stretch of the listing: from the mark (or the previous window's end)
/// up to Fim. 'Ultima' when it reaches the present.
struct TJanela {
    db::Timestamp Inicio;
    db::Timestamp Fim;
    bool Ultima = true;
};

/// An element a page lists: the number it is staged under and, where the
/// marketplace groups several of its orders under one number (a pack), the
/// order itself. 'Resumo' is whatever the page said of it, for Ler.
struct TElementoLista {
    std::string Numero;
    std::string Ordem;
    Json Resumo;
    /// The element's own text as the marketplace sent it, where it is kept.
    std::string Texto;
};

/// An element read whole, ready to stage: the row, its items and the
/// marketplace orders it groups.
struct TPedidoLido {
    TEPedido Pedido;
    std::vector<TEPedidoItem> Itens;
    std::vector<std::string> Ordens;
};

/// What one page brought.
struct TPaginaDownload {
    /// Numbers staged as they are (the reader fetches the rest when the
    /// order is written).
    std::vector<std::string> Numeros;
    /// Elements that are read (Ler) before they are staged.
    std::vector<TElementoLista> Elementos;
    /// Cursor of the next page of the window; nullopt when this is its last.
    std::optional<std::string> Proxima;
};

/// What Ler made of one element.
struct TLeitura {
    enum class TTipo { Lido, Ignorado, Falhou };
    TTipo Tipo = TTipo::Ignorado;
    TPedidoLido Lido;   // when Lido
    std::string Motivo; // when Falhou: the log line
};

/// A page that could not be used. 'Ilegivel': the reply did not parse (it
/// is asked again under the retry policy); 'SemToken': the run stops;
/// 'Parada': the listing cannot go on (a queue entry that came back): the
/// run stops, recorded, whatever the plan says of failures.
class TFalhaPagina : public std::runtime_error {
public:
    enum class TTipo { Resposta, Ilegivel, SemToken, Parada };
    TFalhaPagina(TTipo tipo, const std::string& texto) : std::runtime_error(texto), tipo_(tipo) {}
    TTipo tipo() const { return tipo_; }

private:
    TTipo tipo_;
};

/// How a marketplace's listing is walked.
struct TPlanoDownload {
    /// A queue read until it is empty (no mark, no windows).
    bool Fila = false;
    /// "na Shopee", "no Tiktok": the empty-mark warning's words.
    std::string Onde;
    /// Days per window; 0: one window from the mark to the present.
    int DiasJanela = 0;
    /// The present as the marketplace counts its windows.
    std::function<db::Timestamp()> Agora;
    /// Where the mark goes once a window is read whole; unset: its end.
    std::function<db::Timestamp(const TJanela&)> MarcaAposJanela;
    /// A run that stopped is raised (std::runtime_error with the reason) to
    /// the caller instead of recorded as the reason of an incomplete run.
    bool FalhaLancada = false;
    /// The reason of a run stopped by a failed window ("": FalhaJanela's text).
    std::string MotivoFalha;
    /// The reason when no token could be had; always recorded, never raised
    /// (a screen's engine raised it before the download began).
    std::string MotivoSemToken;
    /// The warning of a run that left elements unread ("": none).
    std::string AvisoIncompleto;
    /// An element whose number is staged already refreshes its staged
    /// order (status and content) from what the element says now: a queue
    /// that delivers an order again after a change.
    bool RenovarEncenados = false;
    /// Elements taken from a queue in one run at most (0: no bound), so
    /// that a queue that never empties cannot hold the run; the rest is
    /// read by the next run, and this one ends with some items failed.
    std::size_t MaximoElementos = 0;
};

/// The marketplace side of a download.
class IFonteDownload {
public:
    virtual ~IFonteDownload() = default;
    virtual TPlanoDownload Plano() const = 0;
    /// One page of a window; 'cursor' empty for its first page. Throws
    /// TFalhaPagina (or any std::exception, a failure of the window).
    virtual TPaginaDownload Pagina(const TJanela& janela, const std::string& cursor) = 0;
    /// Reads one listed element that is not staged yet.
    virtual TLeitura Ler(const TElementoLista&) { return {}; }
    /// The element is staged (or was already): a queue lets go of it.
    /// Throws when the marketplace refuses.
    virtual void Confirmar(const std::string& /*numero*/) {}
    /// The log line of a window that failed.
    virtual std::string FalhaJanela(const TJanela& /*janela*/, const std::string& motivo) const { return motivo; }
};

/// What the driver needs of the run around it.
struct TContextoDownload {
    db::TdmPrinc& dm;
    TdmPedidos& pedidos;
    std::int32_t Integrador = 0;
    std::int32_t Perfil = 0;
    /// The profile's order mark as the run found it.
    std::optional<db::Timestamp> Marca;
    /// Writes the mark (and keeps the engine's copy equal to it).
    std::function<void(const db::Timestamp&)> AvancarMarca;
    /// A line of the logs the run writes to.
    std::function<void(const std::string&)> Registrar;
    /// A failed step tried again under the retry policy (http::repetirPasso).
    std::function<bool(int& falhas)> Repetir;
};

/// The outcome of a run: complete, or the reason it is not.
struct TResultadoDownload {
    bool Completo = true;
    std::string Motivo;
};

/// The empty date of the ERP's screens (null, or day zero of older rows).
bool marcaVazia(const std::optional<db::Timestamp>& m);
/// The warning of a profile without an order mark ("na Shopee", "no Tiktok"...).
std::string mensagemMarcaVazia(const std::string& onde);

class TDownload {
public:
    explicit TDownload(TContextoDownload ctx) : c_(std::move(ctx)) {}
    /// Walks the source; a stop that the plan raises propagates as
    /// std::runtime_error, any other ends in the outcome.
    TResultadoDownload Executar(IFonteDownload& fonte);

    /// Whether a number fits the staged row; one that does not is reported
    /// (log, the sink's outcome and the run's refused orders).
    bool NumeroAceito(const std::string& numero);

private:
    enum class TFimJanela { Lida, Incompleta, Falhou, SemToken, Parada };
    /// One attempt at a window.
    TFimJanela janela(IFonteDownload& fonte, const TJanela& j, std::string& motivo);
    /// A window tried again under the retry policy while it fails.
    TFimJanela lerJanela(IFonteDownload& fonte, const TJanela& j, std::string& motivo);
    void encenar(IFonteDownload& fonte, const TPaginaDownload& p, bool& incompleta);
    TResultadoDownload parar(const TPlanoDownload& plano, std::string motivo);
    /// Whether the run may take one more element; false (reported once) when the bound is reached.
    bool cabeMaisUm();

    TContextoDownload c_;
    TPlanoDownload plano_;
    std::size_t elementos_ = 0;
};

}  // namespace nmp::orders
