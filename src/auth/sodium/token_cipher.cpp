/*
 * Makes keys, and seals and opens short texts with libsodium. A sealed text is the nonce, the
 * ciphertext and the authentication tag in that order, encoded together as base64. open_text takes
 * the same layout apart, so a change to the layout, kAssociatedData or kEncoding makes texts
 * sealed earlier unreadable. The entry points go through sodium_ready first, because libsodium
 * must be initialised before use.
 */
#include "auth/sodium/token_cipher.h"

#include <sodium.h>

#include <vector>

namespace tide::auth {

namespace {

constexpr std::string_view kAssociatedData = "com.quillmarch.tide token v1";
constexpr int kEncoding = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// libsodium gets the key as a bare pointer and assumes this length; a shorter array would be
// overrun.
static_assert(TokenKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// sodium_init() gives 1 when the library was initialised already, so only a negative result is a
// failure.
bool sodium_ready()
{
    // sodium_init() may be called from several threads; it is idempotent.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

hostra::Error not_ready() { return hostra::make_error("the encryption library could not be initialised"); }

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

} // namespace

hostra::Result<TokenKey> generate_token_key()
{
    if (!sodium_ready())
        return not_ready();
    TokenKey key;
    crypto_aead_xchacha20poly1305_ietf_keygen(key.bytes.data());
    return key;
}

hostra::Result<std::string> seal_text(const TokenKey& key, std::string_view text)
{
    if (!sodium_ready())
        return not_ready();
    constexpr std::size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    // A text of 5 bytes takes 24 for the nonce, 5 for the ciphertext and 16 for the tag: 45 bytes,
    // or 60 characters once encoded.
    std::vector<unsigned char> sealed(nonce_size + text.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    randombytes_buf(sealed.data(), nonce_size);
    unsigned long long cipher_size = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data() + nonce_size, &cipher_size, bytes_of(text), text.size(),
                                               bytes_of(kAssociatedData), kAssociatedData.size(), nullptr,
                                               sealed.data(), key.bytes.data());

    // The encoded length counts a terminating NUL, which sodium_bin2base64 writes; for 45 bytes
    // that is 61, cut back to 60 below.
    std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), kEncoding), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), kEncoding);
    encoded.resize(encoded.size() - 1); // the terminating NUL
    return encoded;
}

std::optional<std::string> open_text(const TokenKey& key, std::string_view sealed)
{
    if (!sodium_ready())
        return std::nullopt;
    // Base64 decodes to fewer bytes than it has characters, so the input's length is room enough.
    std::vector<unsigned char> raw(sealed.size());
    std::size_t raw_size = 0;
    if (sodium_base642bin(raw.data(), raw.size(), sealed.data(), sealed.size(), nullptr, &raw_size, nullptr,
                          kEncoding)
        != 0)
        return std::nullopt;
    constexpr std::size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    // Keeps the subtraction below from wrapping around. 39 decoded bytes are refused; 40 are a
    // sealed empty text.
    if (raw_size < nonce_size + crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return std::nullopt;

    std::string text(raw_size - nonce_size - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long text_size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(text.data()), &text_size, nullptr,
                                                   raw.data() + nonce_size, raw_size - nonce_size,
                                                   bytes_of(kAssociatedData), kAssociatedData.size(), raw.data(),
                                                   key.bytes.data())
        != 0)
        return std::nullopt;
    text.resize(text_size);
    return text;
}

} // namespace tide::auth
