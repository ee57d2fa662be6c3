// Moves between the numbered changes of a tagsift-diff page: the bar's
// buttons and the keys n and j (next), p and k (previous).
(function () {
  'use strict';
  var bar = document.getElementById('tagsift-bar');
  if (!bar) {
    return;
  }
  var total = parseInt(bar.getAttribute('data-changes'), 10) || 0;
  var where = document.getElementById('tagsift-where');
  var prev = document.getElementById('tagsift-prev');
  var next = document.getElementById('tagsift-next');
  var current = 0;

  function label() {
    if (total === 0) {
      where.textContent = 'no visible change';
    } else if (current === 0) {
      where.textContent = total + (total === 1 ? ' change' : ' changes');
    } else {
      where.textContent = 'change ' + current + ' of ' + total;
    }
    prev.disabled = total === 0 || current <= 1;
    next.disabled = total === 0 || current >= total;
  }

  function mark(k) {
    var old = document.querySelectorAll('.tagsift-current');
    for (var i = 0; i < old.length; i++) {
      old[i].classList.remove('tagsift-current');
    }
    var el = document.getElementById('tagsift-change-' + k);
    if (el) {
      el.classList.add('tagsift-current');
    }
    current = k;
    label();
    return el;
  }

  function show(k) {
    if (k < 1 || k > total) {
      return;
    }
    var el = mark(k);
    if (!el) {
      return;
    }
    // Below the bar, with some of the text before it in view.
    var top = el.getBoundingClientRect().top + window.pageYOffset;
    var room = Math.max(bar.getBoundingClientRect().bottom + 24, window.innerHeight / 4);
    window.scrollTo(window.pageXOffset, Math.max(0, top - room));
    if (window.history && history.replaceState) {
      history.replaceState(null, '', '#tagsift-change-' + k);
    }
  }

  function fromHash() {
    var m = /^#tagsift-change-(\d+)$/.exec(window.location.hash);
    if (m) {
      mark(parseInt(m[1], 10));
    }
  }

  // The summary's link to the first change, also where a <base> element
  // would send it to another address.
  var first = document.querySelector('#tagsift-summary a[href="#tagsift-change-1"]');
  if (first) {
    first.addEventListener('click', function (e) {
      e.preventDefault();
      show(1);
    });
  }
  prev.addEventListener('click', function () { show(current - 1); });
  next.addEventListener('click', function () { show(current + 1); });
  window.addEventListener('hashchange', fromHash);
  document.addEventListener('keydown', function (e) {
    if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) {
      return;
    }
    var t = e.target;
    if (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) {
      return;
    }
    if (e.key === 'n' || e.key === 'j') {
      show(current + 1);
      e.preventDefault();
    } else if (e.key === 'p' || e.key === 'k') {
      show(Math.max(1, current - 1));
      e.preventDefault();
    }
  });
  fromHash();
  label();
  bar.hidden = false;
})();
