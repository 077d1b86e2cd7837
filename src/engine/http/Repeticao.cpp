/*
 * Retries HTTP requests and larger steps under one policy. statusPassageiro classifies statuses,
 * esperaPedida reads the wait a reply asks for, and espera turns the attempt number into a capped
 * back-off with jitter. TRitmoConta holds, under its mutex, the earliest instant an account may
 * send again. enviarComRepeticao waits on that pace, sends, decides whether to retry and pushes
 * the pace forward on a 429. repetirPasso applies the same back-off to steps bigger than one
 * request, and each thread keeps its own random generator for the jitter.
 */
#include "engine/http/Repeticao.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <exception>
#include <thread>

namespace nmp::http {

using std::chrono::milliseconds;

namespace {

// Waits are slept in steps, so that a cancelled run does not sit out a long Retry-After.
constexpr milliseconds kPasso{100};

// Returns true once the whole wait has passed and false as soon as 'cancelado' reports true.
// Cancellation is checked before the first sleep, so a zero wait still returns false when already
// cancelled. An empty function never cancels.
bool dormir(milliseconds quanto, const std::function<bool()>& cancelado)
{
    const auto fim = std::chrono::steady_clock::now() + quanto;
    for (;;) {
        if (cancelado && cancelado()) return false;
        const auto agora = std::chrono::steady_clock::now();
        if (agora >= fim) return true;
        // Sleeps the smaller of the step and what is left, so the end is not overshot: a 250 ms
        // wait sleeps 100, 100, then 50.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPasso, fim - agora));
    }
}

}  // namespace

// 501 is not passing because the range starts at 502.
bool statusPassageiro(long status) { return status == 429 || status == 500 || (status >= 502 && status <= 504); }

std::optional<milliseconds> esperaPedida(const TResposta& r, std::chrono::system_clock::time_point agora)
{
    const std::string v = r.cabecalho("Retry-After");
    // An absent header reads as empty, and then nothing was asked for.
    if (v.empty()) return std::nullopt;
    // Only a plain count of seconds under 9 digits is read this way, so stoll and the
    // multiplication by 1000 cannot overflow: "120" gives 120000 ms. A longer digit string falls
    // through to the date parse, fails there and yields no wait.
    if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }) && v.size() < 9)
        return milliseconds(std::stoll(v) * 1000);
    // An HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT".
    QDateTime quando = QLocale::c().toDateTime(QString::fromStdString(v), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    // A value that is neither seconds nor a date in this format is ignored rather than treated as
    // zero.
    if (!quando.isValid()) return std::nullopt;
    // The text names GMT, so the parsed fields are marked as UTC before they are turned into epoch
    // milliseconds.
    quando.setTimeSpec(Qt::UTC);
    const auto ms = quando.toMSecsSinceEpoch() -
                    std::chrono::duration_cast<milliseconds>(agora.time_since_epoch()).count();
    // A date already in the past asks for no wait at all.
    return milliseconds(std::max<long long>(ms, 0));
}

milliseconds espera(const TPoliticaRepeticao& p, int tentativa, std::optional<milliseconds> pedida,
                    std::mt19937& aleatorio)
{
    // A negative ceiling is taken as 0, which makes every wait zero.
    const milliseconds teto(std::max(p.esperaMaximaMs, 0));
    // The asked wait replaces the back-off entirely and gets no jitter; only the ceiling limits
    // it.
    if (pedida) return std::min(*pedida, teto);
    long long base = std::max(p.esperaInicialMs, 0);
    // Doubling starts from attempt 3: with 1000 ms, attempt 2 waits 1000, attempt 3 waits 2000 and
    // attempt 4 waits 4000. The loop stops once base reaches the ceiling, so a large attempt
    // number cannot overflow it.
    for (int i = 2; i < tentativa && base < teto.count(); ++i) base *= 2;
    base = std::min<long long>(base, teto.count());
    // Jitter is uniform from 0 to a quarter of the base: 4000 gives 0 to 1000 ms. A base under 4
    // gets none.
    const long long jitter = base / 4 > 0 ? std::uniform_int_distribution<long long>(0, base / 4)(aleatorio) : 0;
    // The final cap also holds the jitter under the ceiling: a base of 30000 plus any jitter still
    // gives 30000.
    return std::min(milliseconds(base + jitter), teto);
}

std::chrono::steady_clock::time_point TRitmoConta::proxima() const
{
    // Read under the lock because adiar may change the instant from another thread.
    std::lock_guard<std::mutex> l(m_);
    return proxima_;
}

// Reads the instant once and sleeps the difference. A default instant, or one already past, lets
// the call go at once.
bool TRitmoConta::aguardar(const std::function<bool()>& cancelado)
{
    const auto agora = std::chrono::steady_clock::now();
    const auto quando = proxima();
    if (quando <= agora) return true;
    return dormir(std::chrono::duration_cast<milliseconds>(quando - agora), cancelado);
}

void TRitmoConta::adiar(milliseconds quanto)
{
    std::lock_guard<std::mutex> l(m_);
    // The later of the two instants is kept, so a shorter delay never pulls forward a pause
    // another request already set.
    proxima_ = std::max(proxima_, std::chrono::steady_clock::now() + quanto);
}

// 'falhas' is counted up before it is compared. With 3 attempts, the first failure waits espera(2)
// and returns true, the second waits espera(3), and the third returns false without waiting. An
// attempt count of 0 or less acts as 1, so the first failure ends the step.
bool repetirPasso(const TPoliticaRepeticao& politica, int& falhas, const std::function<bool()>& cancelado)
{
    // One generator per thread, seeded once, so concurrent callers never share its state.
    static thread_local std::mt19937 aleatorio{std::random_device{}()};
    if (++falhas >= std::max(politica.tentativas, 1)) return false;
    return dormir(espera(politica, falhas + 1, std::nullopt, aleatorio), cancelado);
}

TResposta enviarComRepeticao(TClienteHttp& cliente, const TRequisicao& req, const TPoliticaRepeticao& politica,
                             TRitmoConta& ritmo, const std::function<bool()>& cancelado)
{
    static thread_local std::mt19937 aleatorio{std::random_device{}()};
    const int tentativas = std::max(politica.tentativas, 1);
    std::optional<TResposta> ultima;
    std::exception_ptr falha;
    // The loop ends only by a return or a throw.
    for (int tentativa = 1;; ++tentativa) {
        std::optional<milliseconds> pedida;
        // When the pace wait is cancelled nothing is sent; the cancel check below then ends the
        // call.
        if (ritmo.aguardar(cancelado)) {
            try {
                TResposta r = cliente.enviar(req);
                // A change is tried again only on a status that says it was
                // not taken (429); after any other it may have been done.
                const bool repetir = req.alteraEstado ? r.status == 429 : statusPassageiro(r.status);
                // A reply that is not to be retried, or any reply on the last attempt, goes back
                // to the caller as it is.
                if (!repetir || tentativa >= tentativas) return r;
                pedida = esperaPedida(r, std::chrono::system_clock::now());
                // On a 429 the account's pace moves by the same wait this request is about to
                // sleep, so every request of that account also holds off.
                if (r.status == 429) ritmo.adiar(espera(politica, tentativa + 1, pedida, aleatorio));
                // The newest outcome replaces the older failure, so a cancel reports what happened
                // last.
                ultima = std::move(r);
                falha = nullptr;
            } catch (const ErroTransporte& e) {
                // A transport failure is raised on the last attempt, and at once for a
                // state-changing request that may have reached the server.
                if (tentativa >= tentativas || (req.alteraEstado && e.talvezEntregue())) throw;
                falha = std::current_exception();
                ultima.reset();
            }
        }
        // Cancelled: the caller judges the last answer (or failure) it got.
        if ((cancelado && cancelado()) || !dormir(espera(politica, tentativa + 1, pedida, aleatorio), cancelado)) {
            // A cancel returns the newest reply if one was received, otherwise raises the newest
            // failure.
            if (ultima) return *ultima;
            if (falha) std::rethrow_exception(falha);
            // Reached only when no attempt produced a reply or a failure, so cancellation came
            // before anything was sent.
            throw ErroTransporte("Operação cancelada antes de enviar " + urlSemConsulta(req.url), 0);
        }
    }
}

}  // namespace nmp::http
