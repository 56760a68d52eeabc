#include "shell/shell_impl.h"

#include <fmt/format.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <utility>

#include "shell/bridge.h"
#include "shell/page_files.h"
#include "shell/tray_icon.h"

namespace vornik::shell {
namespace {

// A page that never says it is ready (a load that failed) must not hold events without bound.
constexpr std::size_t kMaxPendingEvents = 4096;

constexpr int kMainWidth = 1320;
constexpr int kMainHeight = 900;
constexpr int kMainMinWidth = 980;
constexpr int kMainMinHeight = 640;

// The page's one-time answer channel. The WebKit objects are touched on the main thread only;
// whoever answers first moves them there, and an unanswered call is rejected when the last
// copy of its responder goes away, so the page's promise always settles.
class ReplyState {
public:
    ReplyState(MainQueue& queue, WebKitScriptMessageReply* reply, JSCContext* context)
        : queue_(queue), reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ReplyState(const ReplyState&) = delete;
    ReplyState& operator=(const ReplyState&) = delete;
    ~ReplyState() {
        if (!answered_.load()) answer(reply_envelope(std::unexpected(std::string("The command gave no answer."))));
    }

    void answer(std::string envelope) {
        if (answered_.exchange(true)) return;
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        auto send = [reply, context, envelope = std::move(envelope)] {
            JSCValue* value = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (on_main_thread()) {
            send();
            return;
        }
        // Refused only while the program ends: the page goes with it.
        queue_.post(std::move(send));
    }

private:
    MainQueue& queue_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

app::Responder responder_for(std::shared_ptr<ReplyState> state) {
    return [state = std::move(state)](app::CallResult result) { state->answer(reply_envelope(result)); };
}

gboolean on_call(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer self_ptr) {
    auto* self = static_cast<ShellImpl*>(self_ptr);
    PageWindow* page = self->window_by_content(content);
    // Only our own pages are answered; other origins cannot load in these views at all.
    if (!page || !page->view) return FALSE;
    const char* uri = webkit_web_view_get_uri(page->view);
    if (!uri || !is_own_address(uri)) return FALSE;

    auto state = std::make_shared<ReplyState>(self->main_queue(), reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        state->answer(reply_envelope(std::unexpected(std::string("invalid call: the message must be a text"))));
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto parsed = parse_call_message(text ? std::string_view(text) : std::string_view());
    g_free(text);
    if (!parsed) {
        state->answer(reply_envelope(std::unexpected(parsed.error())));
        return TRUE;
    }
    // Handled from the queue, not inside WebKit's signal, and in order with the other work.
    self->main_queue().post([self, state, call = std::move(*parsed)]() mutable {
        app::Call c{std::move(call.name), std::move(call.args), responder_for(state)};
        const std::string name = c.name;
        if (!self->client().handle_call(c)) state->answer(reply_envelope(std::unexpected(unknown_command_text(name))));
    });
    return TRUE;
}

void on_ready(WebKitUserContentManager* content, WebKitJavascriptResult*, gpointer self_ptr) {
    auto* self = static_cast<ShellImpl*>(self_ptr);
    PageWindow* page = self->window_by_content(content);
    if (!page) return;
    page->ready = true;
    self->flush_events();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer page_ptr) {
    (void)view;
    // A new document has no listeners yet: hold its events until its scripts ran.
    if (event == WEBKIT_LOAD_STARTED) static_cast<PageWindow*>(page_ptr)->ready = false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri || !is_own_address(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer page_ptr) {
    auto* page = static_cast<PageWindow*>(page_ptr);
    if (!page->reloads.allow(ReloadBudget::Clock::now())) {
        g_printerr("Vornik: the page of the window \"%s\" stopped again; it is not loaded again\n", page->label.c_str());
        return FALSE;
    }
    g_printerr("Vornik: the page of the window \"%s\" stopped; it is loaded again\n", page->label.c_str());
    webkit_web_view_reload(view);
    return FALSE;
}

void serve_trampoline(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<ShellImpl*>(self)->serve(request);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<ShellImpl*>(self)->view_for_automation();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Vornik");
    webkit_application_info_set_version(info, 2, 2, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

void run_blocking(gpointer data, gpointer) {
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
    (*fn)();
}

}  // namespace

ShellImpl::ShellImpl(GtkApplication* app, std::unique_ptr<app::ShellClient> client, ShellPaths paths, bool automation)
    : app_(app), client_(std::move(client)), paths_(std::move(paths)), automation_(automation),
      queue_([this] { flush_events(); }) {
    // No upper bound: blocking work (dialogs, child processes) must never wait for a slot.
    blocking_ = g_thread_pool_new(run_blocking, nullptr, -1, FALSE, nullptr);
    // Other threads read the list without a lock: it never reallocates.
    windows_.reserve(2);
}

// ---- pages and events ----

PageWindow* ShellImpl::window_by_label(std::string_view label) {
    for (auto& w : windows_) {
        if (w->label == label) return w.get();
    }
    return nullptr;
}

PageWindow* ShellImpl::window_by_content(WebKitUserContentManager* content) {
    for (auto& w : windows_) {
        if (w->content == content) return w.get();
    }
    return nullptr;
}

void ShellImpl::flush_events() {
    for (auto& page : windows_) {
        if (!page->ready || page->pending.empty() || !page->view) continue;
        std::string script;
        for (const auto& s : page->pending) script += s;
        page->pending.clear();
        webkit_web_view_evaluate_javascript(page->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
}

bool ShellImpl::deliver(std::string_view window, std::string_view event, const json::Value& payload) {
    if (!window.empty() && window != app::kMainWindow && window != app::kHudWindow) return false;
    return queue_.post([this, label = std::string(window), statement = event_statement(event, payload)] {
        for (auto& page : windows_) {
            if (!label.empty() && page->label != label) continue;
            if (!page->view) continue;
            if (page->pending.size() >= kMaxPendingEvents) page->pending.erase(page->pending.begin());
            page->pending.push_back(statement);
        }
    });
}

bool ShellImpl::emit(std::string_view event, const json::Value& payload) { return deliver({}, event, payload); }

bool ShellImpl::emit_to(std::string_view window, std::string_view event, const json::Value& payload) {
    if (window.empty() || !window_exists(window)) return false;
    return deliver(window, event, payload);
}

bool ShellImpl::run_on_main(std::function<void()> fn) { return queue_.post(std::move(fn)); }

void ShellImpl::spawn_blocking(std::function<void()> fn) {
    g_thread_pool_push(blocking_, new std::function<void()>(std::move(fn)), nullptr);
}

// ---- the scheme ----

void ShellImpl::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto file = resolve_page_file(paths_.ui_dir, uri ? uri : "");
    GBytes* body = nullptr;
    int status = 200;
    std::string type = "text/plain; charset=utf-8";
    if (file) {
        gchar* contents = nullptr;
        gsize length = 0;
        GError* error = nullptr;
        if (g_file_get_contents(file->c_str(), &contents, &length, &error)) {
            body = g_bytes_new_take(contents, length);
            type = media_type_for(*file);
        } else {
            status = 404;
            const std::string text = error->message;
            body = g_bytes_new(text.data(), text.size());
            g_error_free(error);
        }
    } else {
        status = 404;
        body = g_bytes_new(file.error().data(), file.error().size());
    }
    const gsize size = g_bytes_get_size(body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// ---- building ----

WebKitWebContext* ShellImpl::make_context() {
    const std::filesystem::path data = *data_dir();
    const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / "vornik";
    // The data folder holds the pages' storage and later the key file: only its owner reads it.
    g_mkdir_with_parents(data.c_str(), 0700);
    const std::string web_data = (data / "web").string();
    const std::string web_cache = (cache / "web").string();
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                             web_data.c_str(), "base-cache-directory",
                                                             web_cache.c_str(), nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_trampoline, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          scheme.c_str());
    if (automation_) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return context;
}

WebKitWebView* ShellImpl::make_view(PageWindow& page, WebKitWebView* related) {
    page.content = webkit_user_content_manager_new();
    const std::string script(bridge_user_script());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(page.content, user_script);
    webkit_user_script_unref(user_script);
    const std::string call_handler(kCallHandler);
    const std::string ready_handler(kReadyHandler);
    g_signal_connect(page.content, ("script-message-with-reply-received::" + call_handler).c_str(),
                     G_CALLBACK(on_call), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(page.content, call_handler.c_str(),
                                                                          nullptr);
    g_signal_connect(page.content, ("script-message-received::" + ready_handler).c_str(), G_CALLBACK(on_ready),
                     this);
    webkit_user_content_manager_register_script_message_handler(page.content, ready_handler.c_str());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("VORNIK_INSPECTOR") != nullptr);
    // Plain 2D pages: GL compositing costs about 70 MiB and, where GL is software (Xvfb, many
    // virtual machines), makes the window wait on the page's painting for up to a second.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GObject* view = related
        ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                page.content, "settings", settings, nullptr))
        : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                page.content, "settings", settings, "is-controlled-by-automation",
                                automation_, nullptr));
    g_object_unref(settings);
    auto* web_view = WEBKIT_WEB_VIEW(view);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), &page);
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_gone), &page);
    page.view = web_view;
    return web_view;
}

void ShellImpl::load_app_icons(GtkWindow* window) {
    GList* icons = nullptr;
    for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png"}) {
        const std::string path = (paths_.icons_dir / name).string();
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr)) icons = g_list_append(icons, pixbuf);
    }
    if (icons) gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
}

void ShellImpl::build_main_window() {
    auto page = std::make_unique<PageWindow>();
    page->label = std::string(app::kMainWindow);
    GtkWidget* window = gtk_application_window_new(app_);
    page->window = GTK_WINDOW(window);
    gtk_window_set_title(page->window, "Vornik");
    gtk_window_set_default_size(page->window, kMainWidth, kMainHeight);
    GdkGeometry hints{};
    hints.min_width = kMainMinWidth;
    hints.min_height = kMainMinHeight;
    gtk_window_set_geometry_hints(page->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    load_app_icons(page->window);

    WebKitWebView* view = make_view(*page, nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         return static_cast<ShellImpl*>(self)->client().on_close_requested(app::kMainWindow);
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer page_ptr) {
                         auto* p = static_cast<PageWindow*>(page_ptr);
                         p->window = nullptr;
                         p->view = nullptr;
                         p->pending.clear();
                     }),
                     page.get());
    if (automation_) {
        // The driver ends its session by closing the page: the program ends with it.
        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                             static_cast<ShellImpl*>(self)->begin_exit();
                         }),
                         this);
    }
    const std::string address = page_address("index.html");
    webkit_web_view_load_uri(view, address.c_str());
    windows_.push_back(std::move(page));
}

std::expected<void, std::string> ShellImpl::build_tray() {
    if (tray_) return {};
    auto tray = TrayIcon::create(paths_.icons_dir / "tray", [this](std::string_view id) {
        queue_.post([this, item = std::string(id)] { client_->on_tray_menu(item); });
    });
    if (!tray) return std::unexpected(std::move(tray.error()));
    tray_ = std::move(*tray);
    return {};
}

std::expected<void, std::string> ShellImpl::build_hud() {
    if (!window_by_label(app::kHudWindow)) build_hud_window();
    return {};
}

WebKitWebView* ShellImpl::view_for_automation() {
    // The session drives the main page: the untouched main view once, nothing after it.
    PageWindow* main = window_by_label(app::kMainWindow);
    if (automation_view_taken_ || !main || !main->view) return nullptr;
    automation_view_taken_ = true;
    gtk_window_present(main->window);
    return main->view;
}

bool ShellImpl::start() {
    context_ = make_context();
    build_main_window();
    const std::expected<void, std::string> ready = client_->setup(*this);
    if (!ready) {
        fmt::print(stderr, "Vornik stopped while starting up: {}\n", ready.error());
        std::fflush(stderr);
        exit_status_ = 1;
        exiting_ = true;
        queue_.close();
        g_application_quit(G_APPLICATION(app_));
        return false;
    }
    started_ = true;
    // The menu-bar icon keeps the program running while its windows are hidden.
    g_application_hold(G_APPLICATION(app_));
    if (PageWindow* main = window_by_label(app::kMainWindow); main && main->window) gtk_window_present(main->window);
    return true;
}

void ShellImpl::reopen() {
    if (started_ && !exiting_) client_->on_reopen();
}

void ShellImpl::begin_exit() {
    if (exiting_) return;
    exiting_ = true;
    if (started_) {
        client_->on_exit_requested();
        g_application_release(G_APPLICATION(app_));
    }
    queue_.close();
    g_application_quit(G_APPLICATION(app_));
}

void ShellImpl::exit() {
    // Also from the main thread through the queue: the handler that asked returns first.
    queue_.post([this] { begin_exit(); });
}

// ---- windows ----

bool ShellImpl::show_window(std::string_view label) {
    if (!on_main_thread()) return run_on_main([this, l = std::string(label)] { show_window(l); }) && window_exists(label);
    if (label == app::kHudWindow) {
        if (!window_exists(label)) return false;
        hud_set_visible(true);
        return true;
    }
    PageWindow* page = window_by_label(label);
    if (!page || !page->window) return false;
    gtk_widget_show(GTK_WIDGET(page->window));
    return true;
}

bool ShellImpl::hide_window(std::string_view label) {
    if (!on_main_thread()) return run_on_main([this, l = std::string(label)] { hide_window(l); }) && window_exists(label);
    if (label == app::kHudWindow) {
        if (!window_exists(label)) return false;
        hud_set_visible(false);
        return true;
    }
    PageWindow* page = window_by_label(label);
    if (!page || !page->window) return false;
    gtk_widget_hide(GTK_WIDGET(page->window));
    return true;
}

bool ShellImpl::focus_window(std::string_view label) {
    if (!on_main_thread()) return run_on_main([this, l = std::string(label)] { focus_window(l); }) && window_exists(label);
    // The panel never takes the keyboard focus.
    if (label == app::kHudWindow) return false;
    PageWindow* page = window_by_label(label);
    if (!page || !page->window) return false;
    gtk_window_present_with_time(page->window, GDK_CURRENT_TIME);
    return true;
}

bool ShellImpl::window_exists(std::string_view label) {
    if (label != app::kMainWindow && label != app::kHudWindow) return false;
    // Windows are built once at start and only the main one can go (when the application
    // lets it close); the pointer is read without a lock, as a snapshot.
    PageWindow* page = window_by_label(label);
    return page && page->window;
}

bool ShellImpl::set_window_position(std::string_view label, int x, int y) {
    if (label != app::kMainWindow && label != app::kHudWindow) return false;
    return queue_.post([this, l = std::string(label), x, y] {
        if (l == app::kHudWindow) hud_position_ = std::pair{x, y};
        PageWindow* page = window_by_label(l);
        if (page && page->window) gtk_window_move(page->window, x, y);
    });
}

void ShellImpl::set_tray_image(app::TrayImage image, int frame_index) {
    queue_.post([this, image, frame_index] {
        if (tray_) tray_->set_image(image, frame_index);
    });
}

// ---- folders ----

std::expected<std::filesystem::path, std::string> ShellImpl::data_dir() {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return std::unexpected(std::string("The data folder cannot be found"));
    return std::filesystem::path(base) / "vornik";
}

std::expected<std::filesystem::path, std::string> ShellImpl::log_dir() {
    const char* base = g_get_user_state_dir();
    if (!base || !*base) return std::unexpected(std::string("The log folder cannot be found"));
    return std::filesystem::path(base) / "vornik";
}

}  // namespace vornik::shell
