"""Signs requests with oauthlib, an OAuth 1.0a implementation written apart
from ours, so that the signing library's test can compare with it.

Usage: oauthlib_sign.py CASES.json ANSWERS.json
Each case: method, url, body (form body or null), consumer_key,
consumer_secret, token, token_secret (empty: none), nonce, timestamp, realm.
Each answer: the Authorization header, the URL signed in its query, and the
signature base string as oauthlib builds it.
"""
import json
import sys
from urllib.parse import urlparse

from oauthlib.oauth1 import SIGNATURE_TYPE_AUTH_HEADER, SIGNATURE_TYPE_QUERY, Client
from oauthlib.oauth1.rfc5849 import signature

FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def client(case, signature_type):
    return Client(
        case["consumer_key"],
        client_secret=case["consumer_secret"],
        resource_owner_key=case["token"] or None,
        resource_owner_secret=case["token_secret"] or None,
        nonce=case["nonce"],
        timestamp=str(case["timestamp"]),
        realm=case["realm"] or None,
        signature_type=signature_type,
    )


def answer(case):
    body = case["body"]
    headers = dict(FORM) if body is not None else {}
    _, signed_headers, _ = client(case, SIGNATURE_TYPE_AUTH_HEADER).sign(
        case["url"], case["method"], body, headers)
    signed_url, _, _ = client(case, SIGNATURE_TYPE_QUERY).sign(case["url"], case["method"], body, dict(headers))

    params = signature.collect_parameters(
        uri_query=urlparse(case["url"]).query, body=body, headers=signed_headers,
        exclude_oauth_signature=True, with_realm=False)
    base = signature.signature_base_string(
        case["method"], signature.base_string_uri(case["url"]), signature.normalize_parameters(params))
    return {"header": signed_headers["Authorization"], "url": signed_url, "base": base}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump([answer(case) for case in cases], f)


if __name__ == "__main__":
    main()
