#!/usr/bin/env python3
"""Stand-in for the maker's web site on loopback: the community login and
main pages, the microblog page, a tip page and the tip service.

Usage: qxsite.py --salt SALT [--port N]
Prints "port N" on its first output line once it listens on 127.0.0.1.
"""
import argparse
import hashlib
import html
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def page(title, body):
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>%s</title>'
            '<style>body{font-family:"Noto Sans CJK SC",sans-serif;margin:24px}'
            'label{display:inline-block;width:60px}input{margin:4px}</style>'
            '</head><body>%s</body></html>' % (html.escape(title), body)).encode('utf-8')


LOGIN = page('社区登录', '<h2>青霄社区登录</h2>'
             '<form method="post" action="/c2c/login.aspx">'
             '<div><label>用户名</label><input name="tbxUid" id="tbxUid"></div>'
             '<div><label>密码</label><input name="tbxPwd" id="tbxPwd" type="password"></div>'
             '<div><input type="submit" name="btnLogin" id="btnLogin" value="登录"></div>'
             '</form>')


class Site(BaseHTTPRequestHandler):
    salt = b''

    def log_message(self, *args):
        pass

    def answer(self, status, body, kind='text/html; charset=utf-8'):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path.lower()
        if path == '/c2c/login.aspx':
            self.answer(200, LOGIN)
        elif path == '/c2c/main.aspx':
            self.answer(200, page('社区首页', '<h2>青霄社区首页</h2><p>欢迎光临。</p>'))
        elif path == '/weibo':
            self.answer(200, page('青霄微博', '<h2>青霄微博</h2><p>今日市场点评。</p>'))
        elif path == '/tip':
            self.answer(200, page('今日提示', '<h2>今日提示</h2><p>您有新的课程。</p>'))
        elif path == '/center/l1/query_display_tips':
            self.tip(urllib.parse.parse_qs(url.query))
        else:
            self.answer(404, page('404', 'not found'))

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        form = urllib.parse.parse_qs(self.rfile.read(length).decode('utf-8'))
        user = form.get('tbxUid', [''])[0]
        signed_in = bool(user) and bool(form.get('tbxPwd', [''])[0])
        text = '已登录：%s' % user if signed_in else '登录失败'
        self.answer(200, page(text, '<h2 id="state">%s</h2>' % html.escape(text)))

    def tip(self, query):
        login = query.get('login_account', [''])[0]
        digest = hashlib.sha1(login.encode('gbk') + self.salt).hexdigest()
        if login and query.get('sha1', [''])[0] == digest:
            base = 'http://%s:%d' % self.server.server_address[:2]
            self.answer(200, ('tip_url:%s/tip' % base).encode('ascii'), 'text/plain')
        else:
            self.answer(200, b'no tip', 'text/plain')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--salt', required=True)
    args = parser.parse_args()
    Site.salt = args.salt.encode('ascii')
    server = ThreadingHTTPServer(('127.0.0.1', args.port), Site)
    print('port %d' % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    sys.exit(main())
