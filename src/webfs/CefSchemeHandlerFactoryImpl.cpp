/*
 * Maps scheme-and-domain keys to handler kinds under a mutex. For each request it parses the URL
 * and looks up its key. For kinds 1 and 2 it builds a handler around a fresh filter over the
 * shared storage.
 */
#include "webfs/CefSchemeHandlerFactoryImpl.h"

#include "webfs/CWebKVFSFilter.h"
#include "webfs/CefSchemeHandlerImpl.h"
#include "webfs/KvfsUrl.h"

CefSchemeHandlerFactoryImpl::CefSchemeHandlerFactoryImpl(AtPtr<IAtStorage> storage, const CMimeTypes& mime_types)
    : storage_(std::move(storage)), mime_types_(mime_types) {}

// Plain concatenation: scheme "kvfs" with an empty domain gives the key "kvfs".
std::string CefSchemeHandlerFactoryImpl::KeyOf(const std::string& scheme, const std::string& domain) {
  return scheme + domain;
}

void CefSchemeHandlerFactoryImpl::RegisterKind(const std::string& scheme, const std::string& domain, int kind) {
  std::lock_guard lock(mutex_);
  kinds_[KeyOf(scheme, domain)] = kind;
}

int CefSchemeHandlerFactoryImpl::KindOf(const std::string& key) {
  std::lock_guard lock(mutex_);
  // operator[] inserts kind 0 for an unknown key, so even this lookup writes the map and needs the
  // lock.
  return kinds_[key];
}

std::shared_ptr<platform::engine::ResourceHandler> CefSchemeHandlerFactoryImpl::Create(
    platform::engine::Browser*, platform::engine::Frame*, const std::string&,
    const platform::engine::Request& request) {
  KvfsUrl url = KvfsUrl::Parse(request.url);
  int kind = KindOf(KeyOf(url.scheme, url.host));
  // Each request gets its own filter, so no stream is shared between requests.
  if (kind != kWebResources && kind != kWebResourcesAlternate) return nullptr;
  return std::make_shared<CefSchemeHandlerImpl>(std::make_unique<CWebKVFSFilter>(storage_, mime_types_));
}
