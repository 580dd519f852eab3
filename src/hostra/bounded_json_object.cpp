#include "hostra/bounded_json_object.h"

#include <string>
#include <vector>

namespace hostra {

namespace {

// Builds the object from the parser's events with its own stack of open containers,
// so nothing here recurses per level either.
class BoundedObjectBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit BoundedObjectBuilder(std::size_t max_nesting) : m_max_nesting(max_nesting) { }

    BoundedJsonObject result;

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t&) override { return false; } // not part of JSON text
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override
    {
        if (m_skipped_depth == 0)
            m_key = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool add(Json value)
    {
        if (m_skipped_depth > 0)
            return true;
        if (m_open.empty())
            return false; // the text is a lone value, not an object
        place(std::move(value));
        return true;
    }

    bool open(Json container)
    {
        if (m_skipped_depth > 0) {
            ++m_skipped_depth;
            return true;
        }
        if (m_open.empty()) {
            if (!container.is_object())
                return false;
            result.object = std::move(container);
            m_open.push_back(&result.object);
            return true;
        }
        if (m_open.size() == 1)
            m_member = m_key;
        if (m_open.size() >= m_max_nesting) {
            // Drop the member of the object this value lies in, and skip to its end.
            m_skipped_depth = m_open.size();
            m_open.resize(1);
            result.object.erase(m_member);
            result.left_out_a_member = true;
            return true;
        }
        m_open.push_back(&place(std::move(container)));
        return true;
    }

    bool close()
    {
        if (m_skipped_depth > 0)
            --m_skipped_depth;
        else
            m_open.pop_back();
        return true;
    }

    Json& place(Json value)
    {
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return parent.back();
        }
        return parent[m_key] = std::move(value);
    }

    const std::size_t m_max_nesting;
    // The containers being filled, the object first. Only the last one grows, so the
    // pointers to the others stay valid.
    std::vector<Json*> m_open;
    // How many containers deep the parser is inside a member being left out.
    std::size_t m_skipped_depth = 0;
    std::string m_key;    // of the next value placed in an object
    std::string m_member; // the object's member being built
};

} // namespace

std::optional<BoundedJsonObject> parse_bounded_json_object(std::string_view text, std::size_t max_nesting)
{
    BoundedObjectBuilder builder(max_nesting < 1 ? 1 : max_nesting);
    if (!Json::sax_parse(text, &builder) || !builder.result.object.is_object())
        return std::nullopt;
    return std::move(builder.result);
}

} // namespace hostra
