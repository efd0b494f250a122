// A signing library of an older build: only the digest is exported, and it
// answers a text holding every character an id must not carry into a file
// name.
extern "C" __attribute__((visibility("default"))) const char* sign_hmac_sha1(const char*, const char*) {
  return "a\\b/c:d*e?f<g>h\"i|j+k=";
}
